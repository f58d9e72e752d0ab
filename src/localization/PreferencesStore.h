#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The per-user preferences: a small UTF-8 file of "key=value" lines. Lines
// that are blank, start with "#" or hold no "=" are kept as they are but mean
// nothing. The object is only a file location; every call goes to the file,
// so other processes' changes are seen at once.
class PreferencesStore {
public:
    explicit PreferencesStore(std::filesystem::path file);

    // The user's store: $XDG_CONFIG_HOME/korvane/preferences.conf when that
    // variable holds an absolute path, else ~/.config/korvane/preferences.conf.
    // Resolved at each call. Without any home folder the location is empty:
    // reads find nothing and writes fail.
    static PreferencesStore standard();

    const std::filesystem::path& file() const { return file_; }

    // The value of the key's last line, trimmed of spaces and tabs. None when
    // the file is missing or unreadable or has no such key.
    std::optional<std::string> value(std::string_view key) const;

    // Replaces the key's line (or appends one) and keeps every other line.
    // The file is replaced atomically: a temporary file in the same folder,
    // flushed to disk, then renamed over it. Throws std::invalid_argument for
    // a key or value that cannot be stored on one line, and
    // std::system_error or std::filesystem::filesystem_error when the folder
    // or the file cannot be read or written; the old file is then unchanged.
    void setValue(std::string_view key, std::string_view value) const;

private:
    std::filesystem::path file_;
};

} // namespace korvane
