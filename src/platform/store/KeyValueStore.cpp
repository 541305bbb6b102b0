// The JSON-file key-value store: loading with bad content kept aside, and the atomic write.
#include "platform/store/KeyValueStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/core/Quote.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

// Keeps numbers by key in memory and saves them as one JSON object in a file. Opening a store
// clears temporary files of dead processes and loads the file; reads and changes then touch only
// the map until flush writes it all out through a temporary file renamed over the old one. Content
// that cannot be used is first moved or copied aside. While that fails, moveOwed_ or copyOwed_
// stays set, and each flush retries it before it may replace the file.
void (*KeyValueStore::beforeRename)() = nullptr;
// Runs in flush only after a save has fully succeeded. The hook above runs earlier, when the
// temporary file is written, synced and closed but the old file is still in place. Either may be
// null.
void (*KeyValueStore::afterSave)() = nullptr;

namespace {

// Paths are escaped like any outside text, but shown whole.
constexpr size_t PATH_CHARS = 4096;

std::string errnoText(int err) { return std::strerror(err); }

// A single write may take only part of the text, so the loop goes on from where it stopped. On
// false, errno still holds the reason, and the callers read it.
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

// The name becomes part of a file name inside the store's folder: a slash would lead to another
// folder, and a zero byte would cut the path short in the system calls.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Checks the nesting depth while parsing, before any value is built: a file of a hundred
// thousand nested arrays is refused here instead of being handed to recursive code later.
class NestingCheck : public nlohmann::json_sax<json> {
public:
    // Tells a refusal for depth from a syntax error, since both make sax_parse return false.
    bool tooDeep = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open() {
        // The outermost object or list counts as level 1. MAX_NESTING open levels pass; opening
        // one more returns false, which stops the parser at once.
        if (++depth_ > KeyValueStore::MAX_NESTING) tooDeep = true;
        return !tooDeep;
    }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

// How a value that is not a usable number looks in a message.
std::string describeValue(const json& v) {
    if (v.is_string()) return "the text " + quoteValue(v.get_ref<const std::string&>());
    if (v.is_number()) return "a number out of range";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_null()) return "null";
    // At most MAX_NESTING levels deep here, so the recursive dump is safe.
    return std::string(v.is_array() ? "the list " : "the object ") +
           quoteValue(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

// file_ is built from dir_ and name_, so the class must declare those two before it: members are
// initialised in declaration order.
KeyValueStore::KeyValueStore(fs::path dir, std::string storeName)
    : dir_(std::move(dir)), name_(std::move(storeName)), file_(dir_ / (name_ + ".json")) {}

// Only a bad name is refused with an exception of its own. A folder that cannot be made or a
// damaged file still gives a store, which starts empty.
std::unique_ptr<KeyValueStore> KeyValueStore::open(const fs::path& dir, const std::string& storeName) {
    if (!validName(storeName))
        throw std::invalid_argument("key-value store: bad store name " + quoteValue(storeName));
    std::unique_ptr<KeyValueStore> store(new KeyValueStore(dir, storeName));
    std::error_code ec;
    fs::create_directories(dir, ec);  // on failure the store lives in memory, and flush says why
    store->removeStaleTemps();
    store->load();
    return store;
}

void KeyValueStore::removeStaleTemps() {
    // A temporary file is <name>.json.tmp-<pid>-<n>. One whose process is gone was left by a crash
    // in the middle of a save; one whose process lives may be a save in progress right now.
    const std::string prefix = name_ + ".json.tmp-";
    std::error_code ec;
    // The error_code forms report trouble through ec, which ends the loop, so an unreadable folder
    // just means nothing is removed.
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fileName = it->path().filename().string();
        if (fileName.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = fileName.substr(prefix.size());
        const size_t dash = rest.find('-');
        // For the rest "1234-7" the dash is at 4 and so is the first non-digit, which gives pid
        // 1234. "12a-3" fails because its first non-digit is at 2 and the dash at 3. At most nine
        // digits are accepted, so stol cannot overflow.
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            rest.find_first_not_of("0123456789") != dash)
            continue;  // not a name this store writes
        const long pid = std::stol(rest.substr(0, dash));
        // Zero must not reach kill, where it means the caller's whole process group. Files with
        // our own pid may belong to another store object saving in this process.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone proves
        // that it is gone.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive (EPERM: someone else's)
        std::error_code removeEc;
        fs::remove(it->path(), removeEc);
    }
}

void KeyValueStore::load() {
    // O_NONBLOCK so that a FIFO in the file's place cannot hang the start.
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        // Here there is no file to lose. Any other failure, such as missing permission, means
        // something is there, so it must be kept before a save replaces it.
        if (err == ENOENT || err == ENOTDIR) return;  // no store yet, or no usable directory
        moveAside("cannot be read (" + errnoText(err) + ")");
        return;
    }
    struct stat st {};
    std::string why;
    std::string bytes;
    // Asks about the opened descriptor, not the path, so the checks apply to the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
        why = "cannot be read (" + errnoText(errno) + ")";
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
                why = "cannot be read (" + errnoText(errno) + ")";
                break;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            // Checked again while reading, because the file may have grown since fstat gave its
            // size.
            if (bytes.size() > MAX_FILE_BYTES) {
                why = "is too large";
                break;
            }
        }
    }
    ::close(fd);
    json parsed;
    if (why.empty()) {
        // Two passes: the first builds nothing and checks depth and syntax, the second builds the
        // value. With exceptions off, a failed second parse gives a discarded value, which is not
        // an object and is refused as well.
        NestingCheck check;
        if (!json::sax_parse(bytes, &check, json::input_format_t::json, true))
            why = check.tooDeep ? "nests values more than " + std::to_string(MAX_NESTING) + " levels deep"
                                : "is not valid JSON";
        else if (parsed = json::parse(bytes, nullptr, false); !parsed.is_object())
            why = "does not hold a JSON object";
    }
    if (!why.empty()) {
        moveAside(why);
        return;
    }

    std::vector<std::string> bad;
    // From {"level": 3, "name": "x"} the store takes level as 3.0 and lists name as bad. A later
    // save writes only data_, so the bad entry would vanish from the file; hence the copy kept
    // below.
    for (const auto& [key, value] : parsed.items()) {
        if (value.is_number() && std::isfinite(value.get<double>()))
            data_[key] = value.get<double>();
        else
            bad.push_back(quoteValue(key) + " holds " + describeValue(value));
    }
    // The raw bytes stay in memory until a save replaces the file, so makeCopy can still write
    // them out later.
    loaded_ = std::move(bytes);
    if (bad.empty()) return;
    std::string list;
    const size_t shown = std::min<size_t>(bad.size(), 6);
    for (size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + bad[i];
    // With 8 bad entries the message names 6 and ends in "and 2 more".
    if (bad.size() > shown) list += " and " + std::to_string(bad.size() - shown) + " more";
    keepCopyAside(list + (bad.size() == 1 ? ", not a number; it reads as absent" : ", not numbers; they read as absent"));
}

std::string KeyValueStore::asideName() const {
    // Two files set aside in the same second differ by a counter: the first ends in the time, the
    // second in the time and "-1".
    const std::string base = file_.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    std::error_code ec;
    // symlink_status does not follow links, so a link to nowhere also counts as a taken name.
    for (int n = 1; fs::symlink_status(target, ec).type() != fs::file_type::not_found && n < 10000; ++n)
        target = base + "-" + std::to_string(n);
    return target;
}

// Returns 0 once the file is out of the way, otherwise the errno of the rename. writeFile calls it
// again with the stored reason for as long as moveOwed_ is set.
int KeyValueStore::moveAside(const std::string& why) {
    const std::string target = asideName();
    if (::rename(file_.c_str(), target.c_str()) == 0) {
        moveOwed_ = false;
        std::fprintf(stderr, "key-value store %s %s; kept aside as %s, starting empty\n",
                     quoteValue(file_.string(), PATH_CHARS).c_str(), why.c_str(), quoteValue(target, PATH_CHARS).c_str());
        return 0;
    }
    // Saved at once, since the formatting and printing below may change errno.
    const int err = errno;
    // Only the first failure is printed here; later tries are reported by flush through the
    // returned error.
    if (!moveOwed_)
        std::fprintf(stderr,
                     "key-value store %s %s and cannot be kept aside (%s); starting empty, and it is not replaced "
                     "until it is kept\n",
                     quoteValue(file_.string(), PATH_CHARS).c_str(), why.c_str(), errnoText(err).c_str());
    moveOwed_ = true;
    owedWhy_ = why;
    return err;
}

bool KeyValueStore::makeCopy(std::string& error) {
    // True means that nothing is left to save: a copy already exists, or the file has since been
    // replaced by our own output.
    if (!keptCopy_.empty()) return true;
    if (!loaded_) return true;  // the file on disk is already our own writing
    const std::string& bytes = *loaded_;
    // An identical copy from an earlier start is enough: one is kept per distinct content.
    const std::string prefix = name_ + ".json.corrupt-";
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fileName = it->path().filename().string();
        std::error_code sizeEc;
        // Comparing sizes first avoids reading files that cannot match.
        if (fileName.compare(0, prefix.size(), prefix) != 0 || !it->is_regular_file(sizeEc) ||
            it->file_size(sizeEc) != bytes.size())
            continue;
        int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        std::string other(bytes.size(), '\0');
        ssize_t n = ::read(fd, other.data(), other.size());
        ::close(fd);
        // A short read counts as a difference, which costs no more than an extra copy.
        if (n == static_cast<ssize_t>(bytes.size()) && other == bytes) {
            keptCopy_ = it->path().string();
            return true;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = asideName();
        // O_EXCL refuses a name that was taken after asideName looked, and the next attempt then
        // picks another.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errnoText(errno);
            return false;
        }
        bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        // Taken before close and unlink, which could overwrite the reason for a failed write or
        // sync.
        const int err = errno;
        if (::close(fd) != 0) ok = false;
        if (!ok) {
            ::unlink(target.c_str());
            error = errnoText(err);
            return false;
        }
        syncDir(dir_);
        keptCopy_ = target;
        return true;
    }
    error = "no free name";
    return false;
}

void KeyValueStore::keepCopyAside(const std::string& why) {
    std::string error;
    const std::string file = quoteValue(file_.string(), PATH_CHARS);
    if (makeCopy(error)) {
        copyOwed_ = false;
        if (keptCopy_.empty())
            std::fprintf(stderr, "key-value store %s: %s\n", file.c_str(), why.c_str());
        else
            std::fprintf(stderr, "key-value store %s: %s; a copy of the file is kept as %s\n", file.c_str(),
                         why.c_str(), quoteValue(keptCopy_, PATH_CHARS).c_str());
        return;
    }
    copyOwed_ = true;
    // One stored reason serves both debts, because load either moves the file aside and returns or
    // gets as far as the copy, never both.
    owedWhy_ = why;
    std::fprintf(stderr, "key-value store %s: %s; no copy of the file can be kept (%s), so it is not replaced until one is\n",
                 file.c_str(), why.c_str(), error.c_str());
}

std::optional<double> KeyValueStore::getNumber(const std::string& key) const {
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->second;
}

// Changes memory only; nothing reaches the disk before flush. A value that is not finite is held
// here but left out of the file.
void KeyValueStore::setNumber(const std::string& key, double v) { data_[key] = v; }

void KeyValueStore::remove(const std::string& key) { data_.erase(key); }

bool KeyValueStore::writeFile(std::string& error) {
    std::error_code ec;
    fs::create_directories(dir_, ec);  // it may have become possible since the start

    // Whatever the file holds that this store cannot read is kept before it is replaced.
    if (moveOwed_) {
        // Zero means the file was moved, so this branch is entered only with an errno.
        if (int err = moveAside(owedWhy_)) {
            error = "the damaged file there cannot be kept aside (" + errnoText(err) + ")";
            return false;
        }
    }
    if (copyOwed_) {
        std::string why;
        if (!makeCopy(why)) {
            error = "no copy of the file there can be kept aside (" + why + ")";
            return false;
        }
        // makeCopy succeeded just above, so the call inside returns at once; what remains is to
        // clear copyOwed_ and report where the copy is.
        keepCopyAside(owedWhy_);
    }

    // A flat object: its dump never nests.
    json doc = json::object();
    // 5.0 is saved as 5 and 2.5 as 2.5. Negative zero takes the double branch, since an integer
    // would lose its sign.
    for (const auto& [key, v] : data_) {
        if (!std::isfinite(v)) continue;  // JSON cannot hold it, and null would not read back
        // Whole numbers are written without a fraction, so the file reads "currentLevel": 5.
        if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
            doc[key] = static_cast<std::int64_t>(v);
        else
            doc[key] = v;
    }
    // The replace handler substitutes invalid UTF-8 in a key, where the default would throw and
    // fail the whole save.
    std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    text.push_back('\n');

    // A unique name per process and call; start-up leaves it alone while this process lives.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file lies in the same folder as the final one, because rename cannot cross
        // file systems. A name already in use moves on to the next counter value; any other
        // failure ends the save.
        tmp = (dir_ / (name_ + ".json.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_)))
                  .string();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            error = "cannot create a file there (" + errnoText(errno) + ")";
            return false;
        }
    }
    if (fd < 0) {
        error = "no free temporary file name";
        return false;
    }
    bool ok = writeAll(fd, text);
    if (!ok) error = "cannot write (" + errnoText(errno) + ")";
    // The content must be on disk before the rename, or a power cut could leave the final name on
    // an incomplete file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = "cannot sync (" + errnoText(errno) + ")";
    }
    // The descriptor is closed even after a failure, but then the earlier error is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot close (" + errnoText(errno) + ")";
    }
    if (ok && beforeRename) beforeRename();
    // rename replaces the file in one step, so a reader finds either the old content or the new,
    // never a mixture. Up to here a failure leaves the old file untouched.
    if (ok && ::rename(tmp.c_str(), file_.c_str()) != 0) {
        ok = false;
        error = "cannot rename the new file into place (" + errnoText(errno) + ")";
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The file now holds our own output, so the old bytes and the copy's name have served their
    // purpose. This comes before the folder sync because the replacement has happened even if that
    // sync fails.
    loaded_.reset();
    keptCopy_.clear();
    if (!syncDir(dir_)) {
        error = "cannot sync the folder (" + errnoText(errno) + ")";
        return false;
    }
    return true;
}

// Failures and exceptions in writeFile become a message and false, while the values stay in memory
// for the next call. False can also mean that the new file is in place but its folder could not be
// synced.
bool KeyValueStore::flush() {
    std::string error;
    bool ok = false;
    try {
        ok = writeFile(error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    if (!ok)
        std::fprintf(stderr, "key-value store %s: cannot save in folder %s: %s; the game goes on, and the next save tries again\n",
                     quoteValue(name_).c_str(), quoteValue(dir_.string(), PATH_CHARS).c_str(), error.c_str());
    if (ok && afterSave) afterSave();
    return ok;
}

}  // namespace platform
