// A small persistent key-value store of numbers, one JSON file per named store, saved atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Values live in memory until flush() writes the whole store to <dir>/<storeName>.json.
// A write goes to a temporary file of this process (its pid in the name) that is synced and then
// renamed over the real one, so a crash at any moment leaves either the old file or the new one.
//
// The store reads only the shape it writes: one flat JSON object of numbers. Whatever else a
// file holds is never silently lost: before anything can overwrite it, the file is kept aside as
// <storeName>.json.corrupt-<unix time>[-n], and one line on stderr says what was wrong.
class KeyValueStore {
public:
    // Never fails for a good name. A missing directory is created; when it cannot be, the store
    // lives in memory and each flush() fails (and says so). A file that cannot be read or parsed,
    // is not an object, or nests values more than MAX_NESTING levels deep is damaged: it is moved
    // aside and the store starts empty. A readable object with some values that are not finite
    // numbers keeps its numbers; a copy of the file is kept aside and those values read as absent.
    // Temporary files whose writing process is gone are deleted; those of live processes stay.
    // Throws std::invalid_argument for a name that is empty, ".", ".." or holds a '/' or NUL.
    static std::unique_ptr<KeyValueStore> open(const std::filesystem::path& dir, const std::string& storeName);

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    std::optional<double> getNumber(const std::string& key) const;
    bool has(const std::string& key) const { return getNumber(key).has_value(); }
    // JSON has no NaN or infinity: such a value reads back here, but is not written to the file.
    void setNumber(const std::string& key, double v);
    void remove(const std::string& key);

    // For a caller that finds a value it cannot use (out of its range): keeps a copy of the file
    // as it was read aside, with one stderr line naming the file and `why`. A copy with the same
    // content kept earlier is reused. When no copy can be made now, the next flush tries again
    // and fails while it cannot, so the file is never replaced before it was kept.
    void keepCopyAside(const std::string& why);

    // Writes the store to disk now. On any failure (no space, no usable directory, a damaged file
    // that cannot be kept aside) it writes one line on stderr naming the folder and the reason,
    // leaves the file on disk as it was and returns false; the next flush tries again. Never throws.
    bool flush();

    const std::filesystem::path& filePath() const { return file_; }

    // Runs inside flush() after the temporary file is written and synced, just before the
    // rename: the moment a second process can see a half-finished save. Tests stop a writer here.
    static void (*beforeRename)();
    // Runs after every flush that saved the file, on the thread that flushed: the web front copies
    // the folder into the browser's storage from here.
    static void (*afterSave)();

    // Files bigger than this are not progress data; they are treated as damaged.
    static constexpr std::uintmax_t MAX_FILE_BYTES = 1 << 20;
    // Deepest nesting of arrays and objects, the top object included, that a readable file has.
    static constexpr int MAX_NESTING = 8;

private:
    KeyValueStore(std::filesystem::path dir, std::string storeName);
    void load();
    void removeStaleTemps();
    int moveAside(const std::string& why);  // 0, or the errno of the failed move
    bool makeCopy(std::string& error);
    std::string asideName() const;
    bool writeFile(std::string& error);

    std::filesystem::path dir_;
    std::string name_;
    std::filesystem::path file_;
    std::map<std::string, double> data_;
    // The bytes of a readable file as loaded, until a flush replaces the file.
    std::optional<std::string> loaded_;
    std::string keptCopy_;  // where a copy of `loaded_` is kept, once it is
    bool copyOwed_ = false;  // a copy was asked for and could not be made yet
    bool moveOwed_ = false;  // a damaged file could not be moved aside yet
    std::string owedWhy_;
    unsigned tempCounter_ = 0;
};

}  // namespace platform
