#pragma once

// core/plist: property lists. PropertyList reads XML and binary plists into
// PlistValue (through libplist, after PlistPreflight has bounded the input);
// PlistTextParser reads the old text form that project files use.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistData = std::vector<std::uint8_t>;

// A property-list date: seconds relative to 2001-01-01T00:00:00Z, as stored.
struct PlistDate {
    double secondsSinceReferenceDate = 0.0;
    friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

// One property-list value of any of the eight kinds.
class PlistValue {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData,
                                 PlistArray, PlistDictionary>;

    PlistValue() : storage_(std::string{}) {}
    PlistValue(std::string v) : storage_(std::move(v)) {}
    PlistValue(const char* v) : storage_(std::string(v)) {}
    PlistValue(std::int64_t v) : storage_(v) {}
    PlistValue(int v) : storage_(static_cast<std::int64_t>(v)) {}
    PlistValue(double v) : storage_(v) {}
    PlistValue(bool v) : storage_(v) {}
    PlistValue(PlistDate v) : storage_(v) {}
    PlistValue(PlistData v) : storage_(std::move(v)) {}
    PlistValue(PlistArray v) : storage_(std::move(v)) {}
    PlistValue(PlistDictionary v) : storage_(std::move(v)) {}

    const Storage& storage() const { return storage_; }

    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const bool* asBoolean() const { return std::get_if<bool>(&storage_); }
    const PlistDate* asDate() const { return std::get_if<PlistDate>(&storage_); }
    const PlistData* asData() const { return std::get_if<PlistData>(&storage_); }
    const PlistArray* asArray() const { return std::get_if<PlistArray>(&storage_); }
    const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&storage_); }

    // The value read as a boolean the way the platform's bridging does: a
    // boolean, or a number (integer or real) equal to 1 (true) or 0 (false).
    // Anything else gives none.
    std::optional<bool> readAsBoolean() const;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

private:
    Storage storage_;
};

// A property list that could not be parsed. The message says what is wrong
// and, where known, where (line, or byte offset).
class PlistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace PropertyList {

// Parses XML, binary ("bplist00") and the old text form, chosen from the
// bytes themselves. Throws PlistError.
PlistValue parse(std::string_view bytes);

// Reads the whole file, then parses it. A read failure is thrown as
// std::filesystem::filesystem_error; a parse failure as PlistError.
// Only regular files are read (never a device or FIFO), and none larger than
// 32 MiB (PlistError).
PlistValue readFile(const std::filesystem::path& path);

// The same, with errors that name the file's role ("Info.plist", "privacy
// manifest") and its path.
PlistValue readFile(const std::filesystem::path& path, std::string_view role);

// Writers, used by fixture builders and the sample generator.
std::string toXml(const PlistValue& value);
std::string toBinary(const PlistValue& value);

} // namespace PropertyList

} // namespace korvane
