#include "core/plist/PlistPreflight.h"

#include "core/plist/PlistTextParser.h"
#include "core/plist/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::detail {

namespace {

// ---------------------------------------------------------------------------
// XML. The scanner below follows libplist 2.2's tokenizer (xplist.c) step by
// step - the same quote skipping inside tags, the same comment, CDATA and
// DOCTYPE handling, the same rules for empty elements and for where parsing
// stops - so that the depth it measures is the depth libplist will build.
// Where libplist fails, this scanner fails too, with a message.

constexpr std::size_t npos = std::string_view::npos;

class XmlScanner {
public:
    explicit XmlScanner(std::string_view text) : text_(text), n_(text.size()) {}

    PreflightReport run()
    {
        while (pos_ < n_) {
            skipSpace();
            if (pos_ >= n_) break;
            if (text_[pos_] != '<') fail(pos_, "expected a tag, found text");
            const std::size_t tagAt = pos_++;
            if (pos_ >= n_) fail(tagAt, "unexpected end of input in a tag");
            if (text_[pos_] == '?') {
                findString("?>", true);
                if (pos_ + 2 > n_ || !startsWith(pos_, "?>")) {
                    fail(tagAt, "processing instruction is not closed (missing '?>')");
                }
                pos_ += 2;
                continue;
            }
            if (text_[pos_] == '!') {
                if (n_ - pos_ > 3 && startsWith(pos_, "!--")) {
                    pos_ += 3;
                    findString("-->", false);
                    if (pos_ + 3 > n_ || !startsWith(pos_, "-->")) fail(tagAt, "comment is not closed (missing '-->')");
                    pos_ += 3;
                } else if (n_ - pos_ > 8 && startsWith(pos_, "!DOCTYPE")) {
                    doctype(tagAt);
                } else {
                    fail(tagAt, "unknown declaration");
                }
                continue;
            }
            if (element(tagAt)) return finish();
        }
        if (!path_.empty()) fail(n_, "unexpected end of input, expected " + closingTag(path_.back()));
        return finish();
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& what) const
    {
        throw PlistError("not a valid XML property list: " + describePosition(text_, at) + ": " + what);
    }

    PreflightReport finish() const
    {
        if (!haveRoot_) fail(n_, "the document holds no value");
        return PreflightReport{maxDepth_, 0};
    }

    static std::string closingTag(char kind)
    {
        return kind == 'p' ? "</plist>" : kind == 'd' ? "</dict>" : "</array>";
    }

    bool startsWith(std::size_t at, std::string_view s) const { return text_.compare(at, s.size(), s) == 0; }

    void skipSpace()
    {
        while (pos_ < n_ && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    void findChar(char c)
    {
        const std::size_t at = text_.find(c, pos_);
        pos_ = at == npos ? n_ : at;
    }

    // libplist's find_str: stops on a match that begins before end - len
    // (the caller then tests the position itself); with skipQuotes, a double
    // quote jumps to the next one.
    void findString(std::string_view s, bool skipQuotes)
    {
        const std::size_t len = s.size();
        while (pos_ + len < n_) {
            if (startsWith(pos_, s)) break;
            if (skipQuotes && text_[pos_] == '"') {
                ++pos_;
                findChar('"');
                if (pos_ >= n_) return;
            }
            ++pos_;
        }
    }

    void findNext(std::string_view stops, bool skipQuotes)
    {
        while (pos_ < n_) {
            if (skipQuotes && text_[pos_] == '"') {
                ++pos_;
                findChar('"');
                if (pos_ >= n_) return;
            }
            if (stops.find(text_[pos_]) != npos) return;
            ++pos_;
        }
    }

    void doctype(std::size_t tagAt)
    {
        pos_ += 8;
        bool internalSubset = false;
        while (pos_ < n_) {
            findNext(" \t\r\n[>", true);
            if (pos_ >= n_) fail(tagAt, "DOCTYPE is not closed");
            if (text_[pos_] == '[') {
                internalSubset = true;
                break;
            }
            if (text_[pos_] == '>') {
                ++pos_;
                break;
            }
            skipSpace();
        }
        if (internalSubset) {
            findString("]>", true);
            if (pos_ + 2 > n_ || !startsWith(pos_, "]>")) fail(tagAt, "DOCTYPE is not closed (missing ']>')");
            pos_ += 2;
        }
    }

    // The text of a scalar element up to and including its closing tag.
    void elementText(std::string_view tag, std::size_t tagAt)
    {
        for (;;) {
            findChar('<');
            if (pos_ >= n_) fail(tagAt, "<" + std::string(tag) + "> is not closed");
            const std::size_t at = pos_++;
            if (pos_ >= n_) fail(tagAt, "<" + std::string(tag) + "> is not closed");
            if (text_[pos_] == '!') {
                ++pos_;
                if (pos_ + 1 >= n_) fail(at, "unexpected end of input");
                if (text_[pos_] == '-' && text_[pos_ + 1] == '-') {
                    pos_ += 2;
                    findString("-->", false);
                    if (pos_ + 3 > n_ || !startsWith(pos_, "-->")) fail(at, "comment is not closed (missing '-->')");
                    pos_ += 3;
                } else if (text_[pos_] == '[') {
                    ++pos_;
                    if (pos_ + 8 >= n_ || !startsWith(pos_, "CDATA[")) fail(at, "unknown <![ section");
                    pos_ += 6;
                    findString("]]>", false);
                    if (pos_ + 3 > n_ || !startsWith(pos_, "]]>")) fail(at, "CDATA section is not closed (missing ']]>')");
                    pos_ += 3;
                } else {
                    fail(at, "unexpected declaration inside <" + std::string(tag) + ">");
                }
            } else if (text_[pos_] == '/') {
                break;
            } else {
                fail(at, "unexpected tag inside <" + std::string(tag) + ">");
            }
        }
        const std::size_t closeAt = pos_ - 1;
        ++pos_;
        if (pos_ + tag.size() >= n_ || !startsWith(pos_, tag)) {
            fail(closeAt, "expected </" + std::string(tag) + ">");
        }
        pos_ += tag.size();
        skipSpace();
        if (pos_ >= n_ || text_[pos_] != '>') fail(closeAt, "expected </" + std::string(tag) + ">");
        ++pos_;
    }

    // One element tag. Returns true where libplist stops reading: after a
    // scalar top-level value, after the closing tag of the top-level
    // container, or at a second top-level <plist>.
    bool element(std::size_t tagAt)
    {
        const std::size_t nameAt = pos_;
        findNext(" \r\n\t<>", false);
        if (pos_ >= n_) fail(tagAt, "unexpected end of input in a tag");
        std::string_view name = text_.substr(nameAt, pos_ - nameAt);
        if (text_[pos_] != '>') findNext("<>", true);
        if (pos_ >= n_) fail(tagAt, "unexpected end of input in a tag");
        if (text_[pos_] != '>') fail(tagAt, "tag is not closed (missing '>')");
        const bool isEmpty = text_[pos_ - 1] == '/';
        if (isEmpty && pos_ - nameAt - 1 < name.size()) name = name.substr(0, pos_ - nameAt - 1);
        if (name.find('\0') != npos) fail(tagAt, "tag name holds a zero byte");
        ++pos_;

        if (name == "plist") {
            hasContent_ = false;
            if (path_.empty() && haveRoot_) return true;
            if (isEmpty) fail(tagAt, "empty <plist/> element");
            path_.push_back('p');
            return false;
        }
        if (name == "/plist") {
            if (!hasContent_) fail(tagAt, "<plist> element holds no value");
            if (path_.empty()) fail(tagAt, "</plist> without an opening tag");
            if (path_.back() != 'p') fail(tagAt, "unexpected </plist>, expected " + closingTag(path_.back()));
            path_.pop_back();
            return false;
        }
        hasContent_ = true;

        const bool isDict = name == "dict";
        const bool isContainer = isDict || name == "array";
        const bool isKey = name == "key";
        if (isContainer) {
            // no text
        } else if (isKey || name == "string" || name == "integer" || name == "real" || name == "data" ||
                   name == "date" || name == "true" || name == "false") {
            if (!isEmpty) elementText(name, tagAt);
        } else if (!name.empty() && name[0] == '/') {
            closing(name, tagAt);
            return parents_.empty();
        } else {
            fail(tagAt, "unknown tag <" + std::string(name) + ">");
        }

        if (!haveRoot_) {
            haveRoot_ = true;
            if (!isContainer) return true;
            maxDepth_ = std::max(maxDepth_, 1);
            parents_.push_back(isDict ? 'd' : 'a');
            entries_.push_back(0);
            if (!isEmpty) path_.push_back(isDict ? 'd' : 'a');
            return false;
        }
        if (parents_.back() == 'd') {
            // A non-empty <key> right inside a dictionary names the next value.
            if (isKey && !isEmpty && !haveKey_) {
                haveKey_ = true;
                if (++entries_.back() > kMaxXmlDictionaryEntries) {
                    fail(tagAt, "a dictionary holds more than " + std::to_string(kMaxXmlDictionaryEntries) + " keys");
                }
                return false;
            }
            if (!haveKey_) fail(tagAt, "value in a dictionary has no <key>");
        }
        haveKey_ = false;
        if (isContainer) {
            const int depth = static_cast<int>(parents_.size()) + 1;
            if (depth > kMaxPlistDepth) fail(tagAt, "nested more than " + std::to_string(kMaxPlistDepth) + " levels deep");
            maxDepth_ = std::max(maxDepth_, depth);
            if (!isEmpty) {
                path_.push_back(isDict ? 'd' : 'a');
                parents_.push_back(isDict ? 'd' : 'a');
                entries_.push_back(0);
            }
        }
        return false;
    }

    void closing(std::string_view name, std::size_t tagAt)
    {
        if (path_.empty()) fail(tagAt, "<" + std::string(name) + "> without an opening tag");
        const std::string expected = closingTag(path_.back());
        if ("<" + std::string(name) + ">" != expected) {
            fail(tagAt, "unexpected <" + std::string(name) + ">, expected " + expected);
        }
        path_.pop_back();
        parents_.pop_back();
        entries_.pop_back();
        haveKey_ = false;
    }

    std::string_view text_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::vector<char> path_;     // open elements libplist tracks: plist, dict, array
    std::vector<char> parents_;  // containers from the top-level one to the current parent
    std::vector<std::size_t> entries_; // keys seen so far in each of parents_
    bool haveRoot_ = false;
    bool hasContent_ = false;
    bool haveKey_ = false;
    int maxDepth_ = 0;
};

// ---------------------------------------------------------------------------
// Binary. Reads the trailer, the offset table and every container reachable
// from the top object exactly as libplist's bplist.c does, without recursion.

class BinaryScanner {
public:
    explicit BinaryScanner(std::string_view bytes)
        : d_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()),
          valueLimit_(maxExpandedValues(bytes.size())), byteLimit_(maxExpandedBytes(bytes.size()))
    {
    }

    PreflightReport run()
    {
        constexpr std::uint64_t kHeader = 8, kTrailer = 32;
        if (n_ < kHeader + kTrailer) corrupt("it is shorter than its header and trailer");
        const std::uint8_t* trailer = d_ + n_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readUInt(trailer + 8, 8);
        const std::uint64_t root = readUInt(trailer + 16, 8);
        tableOffset_ = readUInt(trailer + 24, 8);
        const std::uint64_t trailerAt = n_ - kTrailer;
        if (objectCount_ == 0) corrupt("it holds no objects");
        if (offsetSize_ == 0 || refSize_ == 0) corrupt("its offset or reference size is zero");
        if (root >= objectCount_) corrupt("the top object index is out of range");
        if (tableOffset_ < kHeader || tableOffset_ >= trailerAt) corrupt("the offset table lies outside the file");
        std::uint64_t tableSize = 0;
        if (__builtin_mul_overflow(objectCount_, std::uint64_t{offsetSize_}, &tableSize) ||
            tableSize > trailerAt - tableOffset_) {
            corrupt("the offset table runs past the trailer");
        }

        state_.assign(static_cast<std::size_t>(objectCount_), Unseen);
        cost_.assign(static_cast<std::size_t>(objectCount_), Cost{});
        keyChecked_.assign(static_cast<std::size_t>(objectCount_), false);
        return walk(root);
    }

private:
    enum : std::uint16_t { Unseen = 0, Active = 0xFFFF };  // otherwise 1 + depth

    // What one object costs once expanded: itself, and the bytes of its
    // string or data (libplist copies them for every reference).
    struct Cost {
        std::uint64_t values = 0;
        std::uint64_t bytes = 0;
    };

    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
        int childDepth = 0;
        Cost cost{1, 0};
    };

    [[noreturn]] static void tooDeep()
    {
        throw PlistError("binary property list is nested more than " + std::to_string(kMaxPlistDepth) +
                         " levels deep");
    }

    [[noreturn]] static void corrupt(const std::string& why)
    {
        throw PlistError("binary property list is truncated or corrupt: " + why);
    }

    // Big-endian; libplist reads the first `size` bytes up to 8, and the last
    // 8 of anything longer.
    static std::uint64_t readUInt(const std::uint8_t* p, std::uint64_t size)
    {
        if (size > 8) {
            p += size - 8;
            size = 8;
        }
        std::uint64_t v = 0;
        for (std::uint64_t i = 0; i < size; ++i) v = (v << 8) | p[i];
        return v;
    }

    std::uint64_t objectOffset(std::uint64_t index) const
    {
        const std::uint64_t off = readUInt(d_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (off >= tableOffset_) corrupt("object " + std::to_string(index) + " lies outside the object area");
        return off;
    }

    static bool isContainerMarker(std::uint8_t marker)
    {
        const std::uint8_t type = marker & 0xF0;
        return type == 0xA0 || type == 0xC0 || type == 0xD0;
    }

    // The element count of the object whose marker byte was just read; p is
    // past the marker and ends past the count.
    std::uint64_t elementCount(std::uint8_t marker, std::uint64_t& p, std::uint64_t index) const
    {
        std::uint64_t count = marker & 0x0F;
        if (count != 0x0F) return count;
        // p <= tableOffset_ < n_: libplist reads this byte unchecked too.
        if ((d_[p] & 0xF0) != 0x10) corrupt("object " + std::to_string(index) + " has a malformed count");
        const std::uint64_t width = std::uint64_t{1} << (d_[p] & 0x0F);
        ++p;
        if (p + width > tableOffset_) corrupt("object " + std::to_string(index) + " runs into the offset table");
        count = readUInt(d_ + p, width);
        p += width;
        return count;
    }

    // libplist keeps a UTF-16 key with U+0000 in it at its full length, and
    // then fails an assertion (aborting the process) when the key is read.
    void checkKey(std::uint64_t key, std::uint64_t dictionary)
    {
        // Once per key object: a shared long key must not be rescanned for every reference.
        if (keyChecked_[key]) return;
        keyChecked_[key] = true;
        std::uint64_t p = objectOffset(key);
        const std::uint8_t marker = d_[p++];
        const std::uint8_t type = marker & 0xF0;
        if (type == 0x50) return;
        if (type != 0x60) corrupt("a key of dictionary object " + std::to_string(dictionary) + " is not a string");
        const std::uint64_t units = elementCount(marker, p, key);
        if (units > (tableOffset_ - p) / 2) corrupt("object " + std::to_string(key) + " runs into the offset table");
        for (std::uint64_t i = 0; i < units; ++i) {
            if (d_[p + 2 * i] == 0 && d_[p + 2 * i + 1] == 0) {
                throw PlistError("binary property list holds a key with a zero character");
            }
        }
    }

    // The objects a container refers to, keys before values as libplist reads
    // them; empty for scalars.
    std::vector<std::uint64_t> childrenOf(std::uint64_t index)
    {
        std::uint64_t p = objectOffset(index);
        const std::uint8_t marker = d_[p++];
        if (!isContainerMarker(marker)) return {};
        const bool isDict = (marker & 0xF0) == 0xD0;
        const std::uint64_t count = elementCount(marker, p, index);
        if (count > tableOffset_ - p) corrupt("object " + std::to_string(index) + " runs into the offset table");
        const std::uint64_t refs = isDict ? count * 2 : count;
        if (refs * refSize_ > tableOffset_ - p) {
            corrupt("object " + std::to_string(index) + " runs into the offset table");
        }
        std::vector<std::uint64_t> out;
        out.reserve(static_cast<std::size_t>(refs));
        for (std::uint64_t j = 0; j < count; ++j) {
            if (isDict) {
                const std::uint64_t key = reference(p + j * refSize_, index);
                checkKey(key, index);
                out.push_back(key);
                out.push_back(reference(p + (j + count) * refSize_, index));
            } else {
                out.push_back(reference(p + j * refSize_, index));
            }
        }
        return out;
    }

    std::uint64_t reference(std::uint64_t at, std::uint64_t owner) const
    {
        const std::uint64_t ref = readUInt(d_ + at, refSize_);
        if (ref >= objectCount_) corrupt("object " + std::to_string(owner) + " refers to a missing object");
        return ref;
    }

    Cost leafCost(std::uint64_t index) const
    {
        std::uint64_t p = objectOffset(index);
        const std::uint8_t marker = d_[p++];
        const std::uint8_t type = marker & 0xF0;
        if (type != 0x40 && type != 0x50 && type != 0x60) return Cost{1, 0};
        // A length past the object area makes libplist fail; cap it so the sum stays meaningful.
        const std::uint64_t units = std::min(elementCount(marker, p, index), n_);
        return Cost{1, type == 0x60 ? units * 2 : units};
    }

    void add(Cost& total, const Cost& more) const
    {
        total.values += more.values;
        total.bytes += more.bytes;
        if (total.values > valueLimit_) {
            throw PlistError("binary property list is too large once its shared objects are expanded (more than " +
                             std::to_string(valueLimit_) + " values)");
        }
        if (total.bytes > byteLimit_) {
            throw PlistError("binary property list is too large once its shared objects are expanded (more than " +
                             std::to_string(byteLimit_) + " bytes of strings and data)");
        }
    }

    PreflightReport walk(std::uint64_t root)
    {
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t index) -> bool {
            std::vector<std::uint64_t> children = childrenOf(index);
            if (!isContainerMarker(d_[objectOffset(index)])) {
                state_[index] = 1;
                cost_[index] = leafCost(index);
                return false;
            }
            if (stack.size() + 1 > static_cast<std::size_t>(kMaxPlistDepth)) tooDeep();
            state_[index] = Active;
            stack.push_back(Frame{index, std::move(children)});
            return true;
        };
        auto merge = [&](Frame& parent, std::uint64_t child) {
            parent.childDepth = std::max(parent.childDepth, state_[child] - 1);
            add(parent.cost, cost_[child]);
        };

        if (!enter(root)) return PreflightReport{0, 1};
        for (;;) {
            Frame& top = stack.back();
            if (top.next < top.children.size()) {
                const std::uint64_t child = top.children[top.next++];
                if (state_[child] == Active) {
                    throw PlistError("binary property list is corrupt: object " + std::to_string(child) +
                                     " contains itself");
                }
                if (state_[child] == Unseen && enter(child)) continue;
                merge(stack.back(), child);
                continue;
            }
            // A shared object finished earlier on a short path can still make
            // this chain too deep.
            const int depth = top.childDepth + 1;
            if (depth + static_cast<int>(stack.size()) - 1 > kMaxPlistDepth) tooDeep();
            state_[top.index] = static_cast<std::uint16_t>(depth + 1);
            cost_[top.index] = top.cost;
            const std::uint64_t done = top.index;
            stack.pop_back();
            if (stack.empty()) return PreflightReport{depth, static_cast<std::size_t>(cost_[done].values)};
            merge(stack.back(), done);
        }
    }

    const std::uint8_t* d_;
    std::uint64_t n_;
    std::uint64_t valueLimit_;
    std::uint64_t byteLimit_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<std::uint16_t> state_;
    std::vector<Cost> cost_;
    std::vector<bool> keyChecked_;
};

} // namespace

std::size_t maxExpandedValues(std::size_t inputSize)
{
    return std::max<std::size_t>(std::size_t{1} << 20, inputSize);
}

std::size_t maxExpandedBytes(std::size_t inputSize)
{
    return std::max<std::size_t>(std::size_t{1} << 26, inputSize * 4);
}

PreflightReport preflightXmlPlist(std::string_view xml)
{
    return XmlScanner(xml).run();
}

PreflightReport preflightBinaryPlist(std::string_view bytes)
{
    return BinaryScanner(bytes).run();
}

} // namespace korvane::detail
