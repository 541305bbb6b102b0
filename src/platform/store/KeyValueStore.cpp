// The JSON-file key-value store: loading with damage kept aside, and the atomic write.
#include "platform/store/KeyValueStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The rename is durable only once the directory entry itself is on disk.
bool syncDir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path dir, std::string storeName)
    : dir_(std::move(dir)), name_(std::move(storeName)), file_(dir_ / (name_ + ".json")) {}

std::unique_ptr<KeyValueStore> KeyValueStore::open(const fs::path& dir, const std::string& storeName) {
    if (!validName(storeName))
        throw std::invalid_argument("key-value store: bad store name \"" + storeName + "\"");
    std::unique_ptr<KeyValueStore> store(new KeyValueStore(dir, storeName));
    std::error_code ec;
    fs::create_directories(dir, ec);  // on failure the store simply stays in memory
    store->removeStaleTemps();
    store->load();
    return store;
}

void KeyValueStore::removeStaleTemps() {
    // Left behind only by a process that died in the middle of a flush.
    const std::string prefix = name_ + ".json.tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fileName = it->path().filename().string();
        if (fileName.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeEc;
            fs::remove(it->path(), removeEc);
        }
    }
}

void KeyValueStore::load() {
    // O_NONBLOCK so that a FIFO in the file's place cannot hang the start.
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) return;  // no store yet, or no usable directory
        keepAside(std::string("cannot be read (") + std::strerror(err) + ")");
        return;
    }
    struct stat st {};
    std::string why;
    std::string bytes;
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > MAX_FILE_BYTES) {
        why = "is too large";
    } else {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                why = std::string("cannot be read (") + std::strerror(errno) + ")";
                break;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > MAX_FILE_BYTES) {
                why = "is too large";
                break;
            }
        }
    }
    ::close(fd);
    if (why.empty()) {
        json parsed = json::parse(bytes, nullptr, false);
        if (parsed.is_discarded())
            why = "is not valid JSON";
        else if (!parsed.is_object())
            why = "does not hold a JSON object";
        else
            data_ = std::move(parsed);
    }
    if (!why.empty()) keepAside(why);
}

void KeyValueStore::keepAside(const std::string& why) {
    const std::string base = file_.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    std::error_code ec;
    for (int n = 1; fs::symlink_status(target, ec).type() != fs::file_type::not_found && n < 10000; ++n)
        target = base + "-" + std::to_string(n);
    if (::rename(file_.c_str(), target.c_str()) == 0) {
        std::fprintf(stderr, "key-value store %s %s; kept aside as %s, starting empty\n", file_.c_str(),
                     why.c_str(), target.c_str());
    } else {
        std::fprintf(stderr, "key-value store %s %s and could not be kept aside (%s); starting empty, the next flush replaces it\n",
                     file_.c_str(), why.c_str(), std::strerror(errno));
    }
}

std::optional<double> KeyValueStore::getNumber(const std::string& key) const {
    auto it = data_.find(key);
    if (it == data_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

void KeyValueStore::setNumber(const std::string& key, double v) {
    // Whole numbers are written without a fraction, so the file reads "currentLevel": 5.
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
        data_[key] = static_cast<std::int64_t>(v);
    else
        data_[key] = v;
}

void KeyValueStore::remove(const std::string& key) { data_.erase(key); }

bool KeyValueStore::flush() {
    try {
        std::string text = data_.dump(2, ' ', false, json::error_handler_t::replace);
        text.push_back('\n');

        // A unique name per process and call, so a stale temp file of a dead process is never reused.
        std::string tmp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tmp = (dir_ / (name_ + ".json.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_)))
                      .string();
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;

        bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
        if (::close(fd) != 0) ok = false;
        if (ok && ::rename(tmp.c_str(), file_.c_str()) != 0) ok = false;
        if (!ok) {
            ::unlink(tmp.c_str());
            return false;
        }
        return syncDir(dir_);
    } catch (...) {
        return false;
    }
}

}  // namespace platform
