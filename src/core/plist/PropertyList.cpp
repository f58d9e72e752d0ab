#include "core/plist/PropertyList.h"

#include "core/plist/PlistPreflight.h"
#include "core/plist/PlistTextParser.h"
#include "core/text/Utf8.h"

#include <plist/plist.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>
#include <vector>

namespace korvane {

std::optional<bool> PlistValue::readAsBoolean() const
{
    if (const bool* b = asBoolean()) return *b;
    if (const std::int64_t* i = asInteger()) {
        if (*i == 1) return true;
        if (*i == 0) return false;
        return std::nullopt;
    }
    if (const double* r = asReal()) {
        if (*r == 1.0) return true;
        if (*r == 0.0) return false;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace PropertyList {

namespace {

using detail::kMaxPlistDepth;

struct NodeFree {
    void operator()(void* node) const { plist_free(node); }
};
using NodePtr = std::unique_ptr<void, NodeFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

[[noreturn]] void tooDeep()
{
    throw PlistError("property list is nested more than " + std::to_string(kMaxPlistDepth) + " levels deep");
}

// ---------------------------------------------------------------------------
// Dates. libplist 2.2 keeps a date as a double (seconds since 2001), but its
// getter and constructor take whole int32 seconds plus microseconds, which
// cuts dates before 1933 or after 2069 and garbles negative fractions. The
// binary form holds the double itself, so dates go through a one-object
// binary list.

constexpr std::size_t kDateListSize = 8 + 9 + 1 + 32;

double dateSeconds(plist_t node)
{
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &raw, &length);
    std::unique_ptr<char, MallocFree> bin(raw);
    if (!bin || length < 17 || static_cast<unsigned char>(bin.get()[8]) != 0x33) {
        throw PlistError("property list holds a date that cannot be read");
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(bin.get()[9 + i]);
    double seconds;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

NodePtr newDateNode(double seconds)
{
    unsigned char list[kDateListSize] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 0; i < 8; ++i) list[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    list[17] = 8;  // offset table: the one object starts at byte 8
    unsigned char* trailer = list + 18;
    trailer[6] = 1;    // offset size
    trailer[7] = 1;    // reference size
    trailer[15] = 1;   // one object
    trailer[31] = 17;  // offset table at byte 17
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(list), sizeof list, &node);
    if (!node) throw PlistError("cannot write the date " + std::to_string(seconds));
    return NodePtr(node);
}

// ---------------------------------------------------------------------------
// libplist tree -> PlistValue

// Frees a tree without recursion, leaves first. Only used if a tree turns out
// deeper than the preflight allowed, which plist_free could not survive.
void freeWithoutRecursion(plist_t root)
{
    std::vector<plist_t> stack{root};
    while (!stack.empty()) {
        plist_t node = stack.back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY && plist_array_get_size(node) > 0) {
            plist_t child = plist_array_get_item(node, 0);
            const plist_type ct = plist_get_node_type(child);
            if ((ct == PLIST_ARRAY && plist_array_get_size(child) > 0) ||
                (ct == PLIST_DICT && plist_dict_get_size(child) > 0)) {
                stack.push_back(child);
            } else {
                plist_array_remove_item(node, 0);
            }
            continue;
        }
        if (type == PLIST_DICT && plist_dict_get_size(node) > 0) {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            std::free(it);
            std::unique_ptr<char, MallocFree> keyOwner(key);
            const plist_type ct = child ? plist_get_node_type(child) : PLIST_NONE;
            if ((ct == PLIST_ARRAY && plist_array_get_size(child) > 0) ||
                (ct == PLIST_DICT && plist_dict_get_size(child) > 0)) {
                stack.push_back(child);
            } else if (key) {
                plist_dict_remove_item(node, key);
            } else {
                break;  // cannot happen for a non-empty dictionary; plist_free below copes
            }
            continue;
        }
        stack.pop_back();
    }
    plist_free(root);
}

// libplist copies string bytes as they come (binary ASCII strings with high
// bytes, XML that is not UTF-8, character references to surrogates), and its
// own binary writer then emits strings its reader refuses. Text from a
// property list is UTF-8 or an error.
std::string checkedText(const char* p, std::size_t length, const char* form, const char* what)
{
    std::string text(p ? p : "", p ? length : 0);
    if (firstInvalidUtf8(text)) {
        throw PlistError(std::string(form) + " holds a " + what + " that is not valid UTF-8");
    }
    return text;
}

PlistValue fromNode(plist_t node, int depth, const char* form)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        // libplist stores every integer as uint64. Negative values arrive in
        // two's complement, so the cast restores them; the few values above
        // INT64_MAX (up to UINT64_MAX, read from XML or 16-byte binary
        // integers) wrap to negative numbers the same way.
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return PlistValue(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return PlistValue(checkedText(s, static_cast<std::size_t>(length), form, "string"));
    }
    case PLIST_DATE:
        return PlistValue(PlistDate{dateSeconds(node)});
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
        return PlistValue(p ? PlistData(bytes, bytes + length) : PlistData());
    }
    case PLIST_UID: {
        // Archiver references have no kind of their own here; the XML form
        // spells them as this one-entry dictionary.
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return PlistValue(PlistDictionary{{"CF$UID", PlistValue(static_cast<std::int64_t>(v))}});
    }
    case PLIST_ARRAY: {
        if (depth >= kMaxPlistDepth) tooDeep();
        PlistArray items;
        items.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        std::unique_ptr<void, MallocFree> itOwner(it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item) break;
            items.push_back(fromNode(item, depth + 1, form));
        }
        return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
        if (depth >= kMaxPlistDepth) tooDeep();
        PlistDictionary entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, MallocFree> itOwner(it);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &rawKey, &item);
            std::unique_ptr<char, MallocFree> key(rawKey);
            if (!item) break;
            // A key repeated in a binary list: the last one wins.
            std::string name = checkedText(key.get(), key ? std::strlen(key.get()) : 0, form, "key");
            entries.insert_or_assign(std::move(name), fromNode(item, depth + 1, form));
        }
        return PlistValue(std::move(entries));
    }
    default:
        throw PlistError("property list holds a value of an unknown kind");
    }
}

PlistValue convertAndFree(plist_t root, const char* form)
{
    try {
        PlistValue value = fromNode(root, 0, form);
        plist_free(root);
        return value;
    } catch (...) {
        freeWithoutRecursion(root);
        throw;
    }
}

// libplist takes 32-bit lengths.
void checkSize(std::string_view bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw PlistError("property list is too large (4 GiB or more)");
    }
}

PlistValue parseXml(std::string_view xml)
{
    checkSize(xml);
    if (const auto bad = firstInvalidUtf8(xml)) {
        throw PlistError("not a valid XML property list: " + detail::describePosition(xml, *bad) + ": invalid UTF-8");
    }
    detail::preflightXmlPlist(xml);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    if (!root) throw PlistError("not a valid XML property list");
    return convertAndFree(root, "XML property list");
}

PlistValue parseBinary(std::string_view bytes)
{
    checkSize(bytes);
    detail::preflightBinaryPlist(bytes);
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) throw PlistError("binary property list is truncated or corrupt");
    return convertAndFree(root, "binary property list");
}

// UTF-16 text (with its byte-order mark) as UTF-8.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0) throw PlistError("not a property list: UTF-16 text with an odd number of bytes");
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF) throw PlistError("not a property list: UTF-16 text with an unpaired surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::uint32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                throw PlistError("not a property list: UTF-16 text with an unpaired surrogate");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

PlistValue parseText(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) throw PlistError("empty property list");
    const std::string_view rest = text.substr(first);
    if (startsWith(rest, "<?xml") || startsWith(rest, "<plist") || startsWith(rest, "<!DOCTYPE") ||
        startsWith(rest, "<!--")) {
        return parseXml(text);
    }
    return detail::parseTextPlist(text);
}

// ---------------------------------------------------------------------------
// PlistValue -> libplist tree

const char* writableString(const std::string& s, const char* what)
{
    // libplist takes C strings, and writes invalid UTF-8 as a cut-off string.
    if (s.find('\0') != std::string::npos) {
        throw PlistError(std::string("cannot write a ") + what + " holding a zero character");
    }
    if (firstInvalidUtf8(s)) {
        throw PlistError(std::string("cannot write a ") + what + " that is not valid UTF-8");
    }
    return s.c_str();
}

// The XML form spells a date with a four-digit year; libplist writes other
// years in forms it cannot read back, and NaN or far dates as an empty date.
constexpr double kFirstXmlDate = -31588531200.0;  // 1000-01-01T00:00:00Z
constexpr double kLastXmlDate = 252423993599.0;   // 9999-12-31T23:59:59Z

enum class Form { Xml, Binary };

NodePtr toNode(const PlistValue& value, int depth, Form form);

struct NodeWriter {
    int depth;
    Form form;

    NodePtr operator()(const std::string& s) const { return NodePtr(plist_new_string(writableString(s, "string"))); }
    NodePtr operator()(std::int64_t v) const { return NodePtr(plist_new_uint(static_cast<std::uint64_t>(v))); }
    NodePtr operator()(double v) const { return NodePtr(plist_new_real(v)); }
    NodePtr operator()(bool v) const { return NodePtr(plist_new_bool(v ? 1 : 0)); }
    NodePtr operator()(const PlistDate& d) const
    {
        const double seconds = d.secondsSinceReferenceDate;
        if (form == Form::Xml && !(seconds >= kFirstXmlDate && seconds <= kLastXmlDate)) {
            throw PlistError("cannot write the date " + std::to_string(seconds) +
                             " (seconds since 2001) as XML: only the years 1000 to 9999 fit");
        }
        return newDateNode(seconds);
    }
    NodePtr operator()(const PlistData& d) const
    {
        return NodePtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    NodePtr operator()(const PlistArray& items) const
    {
        if (depth >= kMaxPlistDepth) tooDeep();
        NodePtr node(plist_new_array());
        for (const PlistValue& item : items) plist_array_append_item(node.get(), toNode(item, depth + 1, form).release());
        return node;
    }
    NodePtr operator()(const PlistDictionary& entries) const
    {
        if (depth >= kMaxPlistDepth) tooDeep();
        NodePtr node(plist_new_dict());
        for (const auto& [key, item] : entries) {
            const char* k = writableString(key, "dictionary key");
            plist_dict_set_item(node.get(), k, toNode(item, depth + 1, form).release());
        }
        return node;
    }
};

NodePtr toNode(const PlistValue& value, int depth, Form form)
{
    return std::visit(NodeWriter{depth, form}, value.storage());
}

} // namespace

PlistValue parse(std::string_view bytes)
{
    if (bytes.empty()) throw PlistError("empty property list");
    const bool binaryMagic = bytes.size() >= 8 && startsWith(bytes, "bplist") && std::isdigit(static_cast<unsigned char>(bytes[6])) &&
                             std::isdigit(static_cast<unsigned char>(bytes[7]));
    if (binaryMagic) {
        if (!startsWith(bytes, "bplist00")) {
            throw PlistError("binary property list format '" + std::string(bytes.substr(0, 8)) + "' is not supported");
        }
        return parseBinary(bytes);
    }
    if (startsWith(bytes, "\xEF\xBB\xBF")) return parseText(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE")) return parseText(utf16ToUtf8(bytes.substr(2), false));
    if (startsWith(bytes, "\xFE\xFF")) return parseText(utf16ToUtf8(bytes.substr(2), true));
    return parseText(bytes);
}

PlistValue readFile(const std::filesystem::path& path)
{
    auto failure = [&](int error) {
        return std::filesystem::filesystem_error("cannot read property list", path,
                                                 std::error_code(error, std::generic_category()));
    };
    // Non-blocking, so that opening a FIFO does not wait for a writer; only
    // regular files are read at all (a device such as /dev/zero never ends).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw failure(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw failure(errno);
    if (S_ISDIR(info.st_mode)) throw failure(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        throw std::filesystem::filesystem_error("cannot read property list: not a regular file", path,
                                                std::error_code(EINVAL, std::generic_category()));
    }
    const auto tooLarge = [&] {
        return PlistError("property list is larger than the limit of " +
                          std::to_string(detail::kMaxPlistFileBytes / (1024 * 1024)) + " MiB");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > detail::kMaxPlistFileBytes) throw tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw failure(errno);
        }
        if (got == 0) break;
        // The file may have grown since fstat.
        if (bytes.size() + static_cast<std::size_t>(got) > detail::kMaxPlistFileBytes) throw tooLarge();
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return parse(bytes);
}

PlistValue readFile(const std::filesystem::path& path, std::string_view role)
{
    try {
        return readFile(path);
    } catch (const PlistError& error) {
        throw PlistError("cannot read the " + std::string(role) + " " + path.string() + ": " + error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::filesystem::filesystem_error("cannot read the " + std::string(role), path, error.code());
    }
}

std::string toXml(const PlistValue& value)
{
    NodePtr root = toNode(value, 0, Form::Xml);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    if (!raw) throw PlistError("cannot write the property list as XML");
    std::string out(raw, length);
    plist_to_xml_free(raw);
    return out;
}

std::string toBinary(const PlistValue& value)
{
    NodePtr root = toNode(value, 0, Form::Binary);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    if (!raw) throw PlistError("cannot write the property list in binary form");
    std::string out(raw, length);
    plist_to_bin_free(raw);
    return out;
}

} // namespace PropertyList

} // namespace korvane
