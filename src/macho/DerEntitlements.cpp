#include "macho/DerEntitlements.h"

#include "macho/MachOError.h"

#include <cstdint>

namespace korvane::macho {

namespace {

constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kUtf8String = 0x0C;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kTopLevel = 0x70;    // [APPLICATION 16], constructed
constexpr unsigned char kDictionary = 0xB0;  // [CONTEXT 16], constructed

struct Element {
    unsigned char tag = 0;
    std::size_t offset = 0;  // of the tag, in the whole blob
    std::string_view content;
};

class Reader {
public:
    Reader(std::string_view bytes, std::size_t base) : bytes_(bytes), base_(base) {}

    bool atEnd() const { return position_ == bytes_.size(); }

    Element next()
    {
        const std::size_t start = position_;
        if (bytes_.size() - position_ < 2) fail(start, "truncated element");
        const auto tag = static_cast<unsigned char>(bytes_[position_++]);
        if ((tag & 0x1F) == 0x1F) fail(start, "multi-byte tags are not used in entitlements");
        std::size_t length = static_cast<unsigned char>(bytes_[position_++]);
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            if (count == 0) fail(start, "indefinite length");
            if (count > 4) fail(start, "length field too long");
            if (bytes_.size() - position_ < count) fail(start, "truncated length");
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(bytes_[position_++]);
        }
        if (length > bytes_.size() - position_) fail(start, "length past the end of its container");
        Element element{tag, base_ + start, bytes_.substr(position_, length)};
        position_ += length;
        return element;
    }

    [[noreturn]] void fail(std::size_t at, const char* what) const
    {
        throw MachOError("DER entitlements: " + std::string(what) + " at byte " + std::to_string(base_ + at));
    }

private:
    std::string_view bytes_;
    std::size_t base_;
    std::size_t position_ = 0;
};

void escape(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

class Converter {
public:
    explicit Converter(std::string_view whole) : whole_(whole) {}

    std::size_t baseOf(const Element& e) const { return static_cast<std::size_t>(e.content.data() - whole_.data()); }

    void value(const Element& e, int depth, std::string& out)
    {
        if (depth > DerEntitlements::kMaxDepth) fail(e, "nesting deeper than the cap");
        if (out.size() > DerEntitlements::kMaxXmlBytes) fail(e, "entitlements larger than the cap");
        const std::string indent(static_cast<std::size_t>(depth), '\t');
        switch (e.tag) {
        case kBoolean:
            if (e.content.size() != 1) fail(e, "BOOLEAN of the wrong length");
            out += indent + (e.content[0] ? "<true/>\n" : "<false/>\n");
            return;
        case kInteger: {
            if (e.content.empty() || e.content.size() > 8) fail(e, "INTEGER of an unsupported length");
            std::int64_t number = static_cast<signed char>(e.content[0]);
            for (std::size_t i = 1; i < e.content.size(); ++i) number = number * 256 + static_cast<unsigned char>(e.content[i]);
            out += indent + "<integer>" + std::to_string(number) + "</integer>\n";
            return;
        }
        case kUtf8String:
            out += indent + "<string>";
            escape(out, e.content);
            out += "</string>\n";
            return;
        case kSequence: {
            Reader items(e.content, baseOf(e));
            if (items.atEnd()) {
                out += indent + "<array/>\n";
                return;
            }
            out += indent + "<array>\n";
            while (!items.atEnd()) value(items.next(), depth + 1, out);
            out += indent + "</array>\n";
            return;
        }
        case kDictionary:
        case kSet:
            dictionary(e, depth, out);
            return;
        default:
            fail(e, "unsupported value type");
        }
    }

    void dictionary(const Element& e, int depth, std::string& out)
    {
        const std::string indent(static_cast<std::size_t>(depth), '\t');
        Reader pairs(e.content, baseOf(e));
        if (pairs.atEnd()) {
            out += indent + "<dict/>\n";
            return;
        }
        out += indent + "<dict>\n";
        while (!pairs.atEnd()) {
            const Element pair = pairs.next();
            if (pair.tag != kSequence) fail(pair, "dictionary entry is not a SEQUENCE");
            Reader parts(pair.content, baseOf(pair));
            if (parts.atEnd()) fail(pair, "dictionary entry without a key");
            const Element key = parts.next();
            if (key.tag != kUtf8String) fail(key, "dictionary key is not a UTF8String");
            if (parts.atEnd()) fail(pair, "dictionary entry without a value");
            const Element item = parts.next();
            if (!parts.atEnd()) fail(pair, "dictionary entry with more than a key and a value");
            out += indent + "\t<key>";
            escape(out, key.content);
            out += "</key>\n";
            value(item, depth + 1, out);
        }
        out += indent + "</dict>\n";
    }

    [[noreturn]] void fail(const Element& e, const char* what) const
    {
        throw MachOError("DER entitlements: " + std::string(what) + " at byte " + std::to_string(e.offset));
    }

private:
    std::string_view whole_;
};

} // namespace

std::string DerEntitlements::toXml(std::string_view der)
{
    Reader top(der, 0);
    if (!der.empty() && static_cast<unsigned char>(der.front()) != kTopLevel) top.fail(0, "not a DER entitlements blob");
    const Element root = top.next();
    if (!top.atEnd()) top.fail(root.content.size(), "bytes after the entitlements");
    Converter converter(der);
    Reader parts(root.content, converter.baseOf(root));
    if (parts.atEnd()) parts.fail(0, "missing version");
    const Element version = parts.next();
    if (version.tag != kInteger) converter.fail(version, "version is not an INTEGER");
    if (parts.atEnd()) converter.fail(version, "missing dictionary");
    const Element body = parts.next();
    if (body.tag != kDictionary && body.tag != kSet) converter.fail(body, "top level is not a dictionary");
    if (!parts.atEnd()) converter.fail(body, "bytes after the dictionary");

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    converter.dictionary(body, 0, xml);
    xml += "</plist>\n";
    return xml;
}

} // namespace korvane::macho
