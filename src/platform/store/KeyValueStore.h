// A small persistent key-value store of numbers, one JSON file per named store, saved atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// Values live in memory until flush() writes the whole store to <dir>/<storeName>.json.
// A write goes to a temporary file that is synced and then renamed over the real one,
// so a crash at any moment leaves either the old file or the new one, never a mix.
class KeyValueStore {
public:
    // Never fails for a good name: a missing directory is created, and when it cannot be,
    // the store lives in memory only and every flush() returns false. An unreadable or
    // unparsable file counts as an empty store and is renamed to
    // <storeName>.json.corrupt-<unix time>[-n], with one line on stderr. Temporary files
    // left by a process that died while flushing are deleted, so one store belongs to one process.
    // Throws std::invalid_argument for a name that is empty, ".", ".." or holds a '/' or NUL.
    static std::unique_ptr<KeyValueStore> open(const std::filesystem::path& dir, const std::string& storeName);

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // A key holding anything but a JSON number reads as absent; it is kept in the file
    // until setNumber() or remove() replaces it.
    std::optional<double> getNumber(const std::string& key) const;
    bool has(const std::string& key) const { return getNumber(key).has_value(); }
    // JSON has no NaN or infinity: such a value reads back here, but as absent after a reopen.
    void setNumber(const std::string& key, double v);
    void remove(const std::string& key);

    // Writes the store to disk now. False on any failure (no space, unwritable directory);
    // the file on disk is then left as it was. Never throws.
    bool flush();

    const std::filesystem::path& filePath() const { return file_; }

    // Files bigger than this are not progress data; they are treated as damaged.
    static constexpr std::uintmax_t MAX_FILE_BYTES = 1 << 20;

private:
    KeyValueStore(std::filesystem::path dir, std::string storeName);
    void load();
    void removeStaleTemps();
    void keepAside(const std::string& why);

    std::filesystem::path dir_;
    std::string name_;
    std::filesystem::path file_;
    nlohmann::json data_ = nlohmann::json::object();
    unsigned tempCounter_ = 0;
};

}  // namespace platform
