#include "core/plist/PlistTextParser.h"

#include "core/text/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace korvane::detail {

namespace {

constexpr std::size_t kNoPosition = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isUnquotedChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

bool isQuote(char c) { return c == '"' || c == '\''; }

bool startsValue(char c) { return c == '{' || c == '(' || c == '<' || isQuote(c) || isUnquotedChar(c); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class TextParser {
public:
    explicit TextParser(std::string_view text) : text_(text) {}

    PlistValue document()
    {
        skipSpace();
        if (atEnd()) throw PlistError("empty property list");
        if (!startsValue(peek())) throw PlistError("not a property list in XML, binary or text form");
        const std::size_t start = pos_;
        PlistValue top = value();
        skipSpace();
        if (atEnd()) return top;
        // A strings file: "key" = "value"; pairs without the enclosing braces.
        if (peek() == '=' && top.asString()) {
            pos_ = start;
            PlistDictionary entries;
            dictionaryEntries(entries, kNoPosition);
            return entries;
        }
        fail(pos_, "unexpected " + describeChar(pos_) + " after the end of the property list");
    }

private:
    struct DepthGuard {
        TextParser& parser;
        DepthGuard(TextParser& p, std::size_t at) : parser(p)
        {
            if (++parser.depth_ > kMaxPlistDepth) {
                parser.fail(at, "nested more than " + std::to_string(kMaxPlistDepth) + " levels deep");
            }
        }
        ~DepthGuard() { --parser.depth_; }
    };

    [[noreturn]] void fail(std::size_t at, const std::string& what) const
    {
        throw PlistError(describePosition(text_, at) + ": " + what);
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    std::string describeChar(std::size_t at) const
    {
        if (at >= text_.size()) return "end of input";
        const auto c = static_cast<unsigned char>(text_[at]);
        if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
        if (c < 0x80) {
            static const char* hex = "0123456789ABCDEF";
            return std::string("byte 0x") + hex[c >> 4] + hex[c & 0xF];
        }
        // The text is valid UTF-8 here: name the whole character.
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len && at + k < text_.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text_[at + k]) & 0x3F);
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
        return "'" + std::string(text_.substr(at, len)) + "' (" + buf + ")";
    }

    void skipSpace()
    {
        while (!atEnd()) {
            const char c = peek();
            if (isSpace(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                const std::size_t eol = text_.find_first_of("\n\r", pos_);
                pos_ = eol == kNoPosition ? text_.size() : eol;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                const std::size_t close = text_.find("*/", pos_ + 2);
                if (close == kNoPosition) fail(pos_, "comment is not closed: missing '*/'");
                pos_ = close + 2;
            } else {
                return;
            }
        }
    }

    PlistValue value()
    {
        if (atEnd()) fail(pos_, "expected a value, found end of input");
        const char c = peek();
        if (c == '{') return dictionary();
        if (c == '(') return array();
        if (c == '<') return data();
        if (isQuote(c)) return quotedString();
        if (isUnquotedChar(c)) return unquotedString();
        fail(pos_, "expected a value (string, dictionary, array or data), found " + describeChar(pos_));
    }

    PlistValue dictionary()
    {
        const std::size_t open = pos_;
        DepthGuard guard(*this, open);
        ++pos_;
        PlistDictionary entries;
        dictionaryEntries(entries, open);
        return entries;
    }

    // Entries up to the closing brace, or up to the end of the input for a
    // strings file (open == kNoPosition). Every entry ends with ';', the last
    // one included: the format has no separator-only form, and a missing ';'
    // before '}' is as likely a cut-off value as a style choice.
    void dictionaryEntries(PlistDictionary& entries, std::size_t open)
    {
        for (;;) {
            skipSpace();
            if (atEnd()) {
                if (open == kNoPosition) return;
                fail(pos_, "unexpected end of input: the dictionary opened at " + describePosition(text_, open) +
                               " is not closed (missing '}')");
            }
            if (peek() == '}') {
                if (open == kNoPosition) fail(pos_, "unexpected '}' outside a dictionary");
                ++pos_;
                return;
            }
            std::string key;
            const char c = peek();
            if (isQuote(c)) {
                key = quotedString();
            } else if (isUnquotedChar(c)) {
                key = unquotedString();
            } else if (c == '{' || c == '(' || c == '<') {
                fail(pos_, "dictionary key must be a string, found " + describeChar(pos_));
            } else {
                fail(pos_, std::string("expected a key") + (open == kNoPosition ? "" : " or '}'") +
                               " in dictionary, found " + describeChar(pos_));
            }
            skipSpace();
            if (atEnd() || peek() != '=') {
                fail(pos_, "expected '=' after dictionary key, found " + describeChar(pos_));
            }
            ++pos_;
            skipSpace();
            PlistValue v = value();
            skipSpace();
            if (atEnd() || peek() != ';') {
                fail(pos_, "expected ';' after dictionary value, found " + describeChar(pos_));
            }
            ++pos_;
            entries.insert_or_assign(std::move(key), std::move(v));
        }
    }

    PlistValue array()
    {
        const std::size_t open = pos_;
        DepthGuard guard(*this, open);
        ++pos_;
        PlistArray items;
        auto unclosed = [&] {
            fail(pos_, "unexpected end of input: the array opened at " + describePosition(text_, open) +
                           " is not closed (missing ')')");
        };
        skipSpace();
        if (!atEnd() && peek() == ')') {
            ++pos_;
            return items;
        }
        for (;;) {
            if (atEnd()) unclosed();
            if (!startsValue(peek())) fail(pos_, "expected a value or ')' in array, found " + describeChar(pos_));
            items.push_back(value());
            skipSpace();
            if (atEnd()) unclosed();
            if (peek() == ',') {
                ++pos_;
                skipSpace();
                if (!atEnd() && peek() == ')') break;  // trailing comma
                continue;
            }
            if (peek() == ')') break;
            fail(pos_, "expected ',' or ')' after array element, found " + describeChar(pos_));
        }
        ++pos_;
        return items;
    }

    PlistValue data()
    {
        const std::size_t open = pos_;
        ++pos_;
        PlistData bytes;
        int high = -1;
        for (;;) {
            if (atEnd()) {
                fail(pos_, "unexpected end of input: the data opened at " + describePosition(text_, open) +
                               " is not closed (missing '>')");
            }
            const char c = peek();
            if (isSpace(c)) {
                ++pos_;
                continue;
            }
            if (c == '>') {
                if (high >= 0) fail(pos_, "data has an odd number of hex digits");
                ++pos_;
                return bytes;
            }
            const int v = hexValue(c);
            if (v < 0) fail(pos_, "invalid " + describeChar(pos_) + " in data, expected hex digits or '>'");
            if (high < 0) {
                high = v;
            } else {
                bytes.push_back(static_cast<std::uint8_t>((high << 4) | v));
                high = -1;
            }
            ++pos_;
        }
    }

    std::string unquotedString()
    {
        const std::size_t start = pos_;
        while (!atEnd() && isUnquotedChar(peek())) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string quotedString()
    {
        const std::size_t open = pos_;
        const char quote = text_[pos_++];
        std::string out;
        for (;;) {
            const std::size_t stop = text_.find_first_of(quote == '"' ? "\"\\" : "'\\", pos_);
            if (stop == kNoPosition) {
                fail(open, std::string("string is not terminated (missing closing ") + quote + ")");
            }
            out.append(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (text_[pos_] == quote) {
                ++pos_;
                return out;
            }
            escape(out, open, quote);
        }
    }

    std::uint32_t fourHexDigits(std::size_t escapeAt)
    {
        if (pos_ + 4 > text_.size()) fail(escapeAt, "\\U escape needs 4 hex digits");
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hexValue(text_[pos_ + k]);
            if (h < 0) fail(escapeAt, "\\U escape needs 4 hex digits");
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        pos_ += 4;
        return v;
    }

    // Reads one escape sequence; pos_ is at the backslash.
    void escape(std::string& out, std::size_t open, char quote)
    {
        const std::size_t at = pos_++;
        if (atEnd()) fail(open, std::string("string is not terminated (missing closing ") + quote + ")");
        const char e = text_[pos_++];
        switch (e) {
        case 'a': out += '\a'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'v': out += '\v'; return;
        case 'U':
        case 'u': {
            std::uint32_t cp = fourHexDigits(at);
            if (cp >= 0xDC00 && cp <= 0xDFFF) fail(at, "unpaired surrogate in \\U escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const bool pairFollows = pos_ + 2 <= text_.size() && text_[pos_] == '\\' &&
                                         (text_[pos_ + 1] == 'U' || text_[pos_ + 1] == 'u');
                if (!pairFollows) fail(at, "unpaired surrogate in \\U escape");
                const std::size_t lowAt = pos_;
                pos_ += 2;
                const std::uint32_t low = fourHexDigits(lowAt);
                if (low < 0xDC00 || low > 0xDFFF) fail(at, "unpaired surrogate in \\U escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            return;
        }
        default:
            break;
        }
        if (e >= '0' && e <= '7') {
            // Up to three octal digits. Values from 0200 up are taken as
            // Latin-1 characters.
            std::uint32_t v = static_cast<std::uint32_t>(e - '0');
            for (int k = 0; k < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++k) {
                v = v * 8 + static_cast<std::uint32_t>(text_[pos_++] - '0');
            }
            appendUtf8(out, v);
            return;
        }
        // Any other escaped character stands for itself (\" \\ \' among them).
        out += e;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace

std::string describePosition(std::string_view text, std::size_t offset)
{
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

PlistValue parseTextPlist(std::string_view text)
{
    if (const auto bad = firstInvalidUtf8(text)) {
        throw PlistError("not a property list in XML, binary or text form: invalid UTF-8 at " +
                         describePosition(text, *bad));
    }
    return TextParser(text).document();
}

} // namespace korvane::detail
