// Bounded reading of a headless script: a size cap, and a time limit on a source that gives no data.
#include "runtime/ScriptFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Quote.h"

// Reads a file, pipe or device into memory within the given limits, then cuts it into lines. The
// loop waits with poll and reads what has come until end of file; a failure there puts its reason
// in error and leaves the loop, so both outcomes share one close. After the loop a filled error
// means failure, so callers must pass error in empty.
std::optional<std::vector<std::string>> readScriptLines(const std::string& path, std::string& error,
                                                        const ScriptLimits& limits) {
    const std::string what = "cannot read script " + platform::oneLine(path) + ": ";
    // Non-blocking, so that opening a FIFO with no writer returns at once; poll waits instead.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = what + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // Opening a folder for reading succeeds, so it has to be told apart here to get a clear
    // message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = what + "it is a folder";
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // idleMs limits each single wait, not the whole read.
        int ready = ::poll(&p, 1, limits.idleMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = what + std::strerror(errno);
            break;
        }
        if (ready == 0) {
            error = what + "no data came for " +
                    (limits.idleMs % 1000 == 0 ? std::to_string(limits.idleMs / 1000) + " s"
                                               : std::to_string(limits.idleMs) + " ms");
            break;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // Neither code means the source failed, so the loop goes back to poll.
            if (errno == EINTR || errno == EAGAIN) continue;
            error = what + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        // Tested before the append, so bytes stays within maxBytes; input of exactly that size
        // passes.
        if (bytes.size() + static_cast<size_t>(n) > limits.maxBytes) {
            error = what + "it is larger than " +
                    (limits.maxBytes % (1u << 20) == 0 ? std::to_string(limits.maxBytes >> 20) + " MiB"
                                                       : std::to_string(limits.maxBytes) + " bytes");
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!error.empty()) return std::nullopt;

    std::vector<std::string> lines;
    size_t start = 0;
    // Empty lines are kept so that index plus one is the line number. A newline at the very end
    // adds no extra line.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
