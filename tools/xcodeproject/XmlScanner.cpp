#include "xcodeproject/XmlScanner.h"

#include "core/plist/PlistTextParser.h"
#include "core/text/Utf8.h"
#include "xcodeproject/XcodeFileError.h"

#include <cstdint>

namespace korvane::xcode {

namespace {

constexpr int kMaxDepth = 256;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || u >= 0x80;
}

class Scanner {
public:
    Scanner(std::string_view text, const std::filesystem::path& file) : text_(text), file_(file) {}

    XmlElement document()
    {
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        if (const auto bad = firstInvalidUtf8(text_)) fail(*bad, "invalid UTF-8");
        skipMisc();
        if (atEnd()) fail(pos_, "no root element");
        if (peek() != '<') fail(pos_, "text before the root element");
        XmlElement root = element(0);
        skipMisc();
        if (!atEnd()) fail(pos_, "content after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& what) const
    {
        throw XcodeFileError(file_, "not well-formed XML (" + detail::describePosition(text_, at) + "): " + what);
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    bool lookingAt(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    void skipSpace()
    {
        while (!atEnd() && isSpace(peek())) ++pos_;
    }

    void skipPast(std::string_view end, const char* what)
    {
        const std::size_t found = text_.find(end, pos_);
        if (found == std::string_view::npos) fail(pos_, std::string(what) + " is not closed");
        pos_ = found + end.size();
    }

    // Space, comments, processing instructions and a document type.
    void skipMisc()
    {
        for (;;) {
            skipSpace();
            if (lookingAt("<?")) skipPast("?>", "processing instruction");
            else if (lookingAt("<!--")) skipPast("-->", "comment");
            else if (lookingAt("<!DOCTYPE")) skipPast(">", "document type");
            else return;
        }
    }

    std::string name()
    {
        const std::size_t start = pos_;
        while (!atEnd() && isNameChar(peek())) ++pos_;
        if (pos_ == start) fail(pos_, "expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    void entity(std::string& out)
    {
        const std::size_t at = pos_;
        const std::size_t semi = text_.find(';', pos_);
        if (semi == std::string_view::npos || semi - pos_ > 12) fail(at, "'&' does not start an entity");
        const std::string_view ref = text_.substr(pos_ + 1, semi - pos_ - 1);
        pos_ = semi + 1;
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) fail(at, "empty character reference");
            std::uint32_t cp = 0;
            for (char c : digits) {
                int v = -1;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                if (v < 0) fail(at, "bad character reference");
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
                if (cp > 0x10FFFF) fail(at, "character reference out of range");
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) fail(at, "character reference to an invalid character");
            appendUtf8(out, cp);
        } else {
            fail(at, "unknown entity '&" + std::string(ref) + ";'");
        }
    }

    std::string attributeValue()
    {
        if (atEnd() || (peek() != '"' && peek() != '\'')) fail(pos_, "attribute value must be quoted");
        const char quote = text_[pos_++];
        const std::size_t open = pos_ - 1;
        std::string out;
        for (;;) {
            if (atEnd()) fail(open, "attribute value is not closed");
            const char c = peek();
            if (c == quote) {
                ++pos_;
                return out;
            }
            if (c == '<') fail(pos_, "'<' inside an attribute value");
            if (c == '&') {
                entity(out);
                continue;
            }
            out += c;
            ++pos_;
        }
    }

    // pos_ is at '<' of a start tag.
    XmlElement element(int depth)
    {
        if (depth >= kMaxDepth) fail(pos_, "nested more than " + std::to_string(kMaxDepth) + " levels deep");
        const std::size_t open = pos_;
        ++pos_;
        XmlElement e;
        e.name = name();
        for (;;) {
            const std::size_t before = pos_;
            skipSpace();
            if (atEnd()) fail(open, "tag <" + e.name + "> is not closed");
            if (lookingAt("/>")) {
                pos_ += 2;
                return e;
            }
            if (peek() == '>') {
                ++pos_;
                break;
            }
            if (pos_ == before) fail(pos_, "expected space between attributes");
            std::string attr = name();
            skipSpace();
            if (atEnd() || peek() != '=') fail(pos_, "expected '=' after attribute " + attr);
            ++pos_;
            skipSpace();
            std::string value = attributeValue();
            if (!e.attributes.emplace(std::move(attr), std::move(value)).second) {
                fail(before, "attribute repeated in <" + e.name + ">");
            }
        }
        // Content: child elements, text, comments, CDATA.
        for (;;) {
            if (atEnd()) fail(open, "element <" + e.name + "> is not closed");
            const char c = peek();
            if (c != '<') {
                if (c == '&') {
                    std::string ignored;
                    entity(ignored);
                } else {
                    ++pos_;
                }
                continue;
            }
            if (lookingAt("</")) {
                const std::size_t at = pos_;
                pos_ += 2;
                const std::string closing = name();
                skipSpace();
                if (atEnd() || peek() != '>') fail(pos_, "expected '>' to end </" + closing);
                ++pos_;
                if (closing != e.name) fail(at, "</" + closing + "> closes <" + e.name + ">");
                return e;
            }
            if (lookingAt("<!--")) skipPast("-->", "comment");
            else if (lookingAt("<![CDATA[")) skipPast("]]>", "CDATA section");
            else if (lookingAt("<?")) skipPast("?>", "processing instruction");
            else e.children.push_back(element(depth + 1));
        }
    }

    std::string_view text_;
    const std::filesystem::path& file_;
    std::size_t pos_ = 0;
};

} // namespace

std::string XmlElement::attribute(const std::string& attributeName) const
{
    const auto it = attributes.find(attributeName);
    return it == attributes.end() ? std::string{} : it->second;
}

std::vector<const XmlElement*> XmlElement::childrenNamed(const std::string& childName) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : children) {
        if (child.name == childName) found.push_back(&child);
    }
    return found;
}

const XmlElement* XmlElement::firstChild(const std::string& childName) const
{
    for (const XmlElement& child : children) {
        if (child.name == childName) return &child;
    }
    return nullptr;
}

XmlElement parseXml(std::string_view text, const std::filesystem::path& file)
{
    return Scanner(text, file).document();
}

} // namespace korvane::xcode
