#include "core/plist/PropertyList.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

using test::TemporaryDirectory;
using test::writeFile;

// The message of the PlistError that parsing `input` throws, or "<parsed>".
std::string parseError(std::string_view input)
{
    try {
        PropertyList::parse(input);
    } catch (const PlistError& e) {
        return e.what();
    }
    return "<parsed>";
}

std::string repeat(std::string_view s, int times)
{
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

std::string hexBytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// A binary property list assembled from encoded objects, with one-byte
// object references: small enough to write by hand and to break on purpose.
std::string binaryList(const std::vector<std::string>& objects, int top = 0)
{
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::size_t table = out.size();
    const int offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
    for (std::size_t offset : offsets) {
        for (int shift = 8 * (offsetSize - 1); shift >= 0; shift -= 8) out += static_cast<char>((offset >> shift) & 0xFF);
    }
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = 1;
    for (int i = 0; i < 8; ++i) {
        const int shift = 56 - 8 * i;
        trailer[8 + i] = static_cast<char>((std::uint64_t{objects.size()} >> shift) & 0xFF);
        trailer[16 + i] = static_cast<char>((std::uint64_t(top) >> shift) & 0xFF);
        trailer[24 + i] = static_cast<char>((std::uint64_t{table} >> shift) & 0xFF);
    }
    return out + trailer;
}

// An array object with one-byte references.
std::string arrayObject(std::initializer_list<int> refs)
{
    std::string out(1, static_cast<char>(0xA0 | refs.size()));
    for (int r : refs) out += static_cast<char>(r);
    return out;
}

// A chain of `depth` one-element arrays around an empty string, in binary
// form with two-byte references, so that far more than 255 objects fit.
std::string deepBinaryChain(int depth)
{
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += static_cast<char>(0xA1);
        out += static_cast<char>((i + 1) >> 8);
        out += static_cast<char>((i + 1) & 0xFF);
    }
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += static_cast<char>(0x50);
    const std::uint64_t table = out.size();
    for (std::uint32_t o : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((o >> shift) & 0xFF);
    }
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 2;
    const std::uint64_t count = offsets.size();
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>((count >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = static_cast<char>((table >> (56 - 8 * i)) & 0xFF);
    }
    return out + trailer;
}

// One value of every kind, nested, with the awkward corners of each.
PlistValue everyKind(double dateSeconds)
{
    return PlistDictionary{
        {"string", "plain"},
        {"unicode", "Tiếng Việt — 😀"},
        {"empty", ""},
        {"escapes", "a<b>&c\"d'e\tf\ng"},
        {"integer", 42},
        {"negative", std::int64_t{-7}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"real", 3.25},
        {"tiny", 1e-300},
        {"yes", true},
        {"no", false},
        {"date", PlistDate{dateSeconds}},
        {"data", PlistData{0x00, 0x01, 0x7F, 0x80, 0xFF}},
        {"noData", PlistData{}},
        {"array", PlistArray{"one", 2, PlistArray{}, PlistDictionary{}}},
        {"nested", PlistDictionary{{"inner", PlistDictionary{{"deeper", PlistArray{true}}}}}},
    };
}

// ---------------------------------------------------------------------------
// Writers and readers agree

TEST(PropertyListRoundTrip, XmlKeepsEveryKind)
{
    // XML dates have whole seconds.
    const PlistValue value = everyKind(-86400.0 * 365);
    const std::string xml = PropertyList::toXml(value);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_EQ(PropertyList::parse(xml), value);
}

TEST(PropertyListRoundTrip, BinaryKeepsEveryKindAndExactDates)
{
    for (double seconds : {0.0, 12.25, -1.5, -3.2e9 /* 1899 */, 6.3e10 /* 4001 */}) {
        SCOPED_TRACE(seconds);
        const PlistValue value = everyKind(seconds);
        const std::string binary = PropertyList::toBinary(value);
        EXPECT_EQ(binary.rfind("bplist00", 0), 0u);
        EXPECT_EQ(PropertyList::parse(binary), value);
    }
}

TEST(PropertyListRoundTrip, XmlDatesSpanTheFourDigitYears)
{
    for (double seconds : {-31588531200.0 /* 1000-01-01 */, 252423993599.0 /* 9999-12-31T23:59:59 */}) {
        const PlistValue date = PlistDate{seconds};
        EXPECT_EQ(PropertyList::parse(PropertyList::toXml(date)), date);
    }
    // libplist wrote these as "-28-12-03T...", "10240-..." or an empty <date/>
    // and read them back as other dates.
    for (double seconds : {-31588531201.0, 252423993600.0, 1e300, std::nan("")}) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(PropertyList::toXml(PlistDate{seconds}), PlistError);
        EXPECT_NO_THROW(PropertyList::toBinary(PlistDate{seconds}));
    }
}

TEST(PropertyListRoundTrip, TopLevelScalarsAndEmptyContainers)
{
    for (const PlistValue& value : {PlistValue("only"), PlistValue(-1), PlistValue(0.5), PlistValue(true),
                                    PlistValue(PlistArray{}), PlistValue(PlistDictionary{})}) {
        EXPECT_EQ(PropertyList::parse(PropertyList::toXml(value)), value);
        EXPECT_EQ(PropertyList::parse(PropertyList::toBinary(value)), value);
    }
}

TEST(PropertyListWriters, RefuseWhatTheFormatsCannotHold)
{
    EXPECT_THROW(PropertyList::toXml(PlistValue(std::string("a\0b", 3))), PlistError);
    EXPECT_THROW(PropertyList::toBinary(PlistDictionary{{std::string("k\0", 2), 1}}), PlistError);

    PlistValue deep = PlistArray{};
    for (int i = 0; i < 600; ++i) deep = PlistArray{deep};
    try {
        PropertyList::toBinary(deep);
        ADD_FAILURE() << "a 601-level value was written";
    } catch (const PlistError& e) {
        EXPECT_STREQ(e.what(), "property list is nested more than 512 levels deep");
    }
}

// ---------------------------------------------------------------------------
// XML

TEST(PropertyListXml, ReadsEveryKindAndTheFormsAroundThem)
{
    const std::string xml =
        "\xEF\xBB\xBF  \n"
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<!-- written by hand -->\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>CFBundleName</key><string>Demo &amp; Co &#x20AC;</string>\n"
        "  <key>cdata</key><string><![CDATA[<not a tag>]]></string>\n"
        "  <key>count</key><integer>-12</integer>\n"
        "  <key>ratio</key><real>0.5</real>\n"
        "  <key>on</key><true/>\n"
        "  <key>off</key><false/>\n"
        "  <key>when</key><date>2001-01-01T00:01:40Z</date>\n"
        "  <key>blob</key><data>\n    AAEC/w==\n  </data>\n"
        "  <key>list</key><array><string>a</string><dict/><array/><string/></array>\n"
        "</dict>\n"
        "</plist>\n";
    const PlistValue expected = PlistDictionary{
        {"CFBundleName", "Demo & Co €"},
        {"cdata", "<not a tag>"},
        {"count", -12},
        {"ratio", 0.5},
        {"on", true},
        {"off", false},
        {"when", PlistDate{100.0}},
        {"blob", PlistData{0x00, 0x01, 0x02, 0xFF}},
        {"list", PlistArray{"a", PlistDictionary{}, PlistArray{}, ""}},
    };
    EXPECT_EQ(PropertyList::parse(xml), expected);
}

TEST(PropertyListXml, ReadsUtf16WithAByteOrderMark)
{
    std::string xml = hexBytes({0xFE, 0xFF});
    for (char16_t unit : std::u16string(u"<plist><string>é😀</string></plist>")) {
        xml += static_cast<char>(unit >> 8);
        xml += static_cast<char>(unit & 0xFF);
    }
    EXPECT_EQ(PropertyList::parse(xml), PlistValue("é😀"));
}

TEST(PropertyListXml, IntegersAboveInt64MaxWrapToNegative)
{
    // libplist holds integers as uint64; the cast is two's complement.
    EXPECT_EQ(PropertyList::parse("<plist><integer>18446744073709551615</integer></plist>"), PlistValue(-1));
    EXPECT_EQ(PropertyList::parse("<plist><integer>9223372036854775808</integer></plist>"),
              PlistValue(std::numeric_limits<std::int64_t>::min()));
}

TEST(PropertyListXml, MalformedDocumentsNameTheFault)
{
    struct Case {
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"<plist><dict><key>a</key><string>b</string></plist>",
         "not a valid XML property list: line 1, column 44: unexpected </plist>, expected </dict>"},
        {"<plist><array><string>a</array></plist>",
         "not a valid XML property list: line 1, column 24: expected </string>"},
        {"<plist>\n<dict>\n  <string>x</string>\n</dict>\n</plist>",
         "not a valid XML property list: line 3, column 3: value in a dictionary has no <key>"},
        {"<plist><dictionary/></plist>", "not a valid XML property list: line 1, column 8: unknown tag <dictionary>"},
        {"<plist><array><string>a</string>", "not a valid XML property list: line 1, column 33: unexpected end of input, expected </array>"},
        {"<?xml version=\"1.0\"?><plist></plist>",
         "not a valid XML property list: line 1, column 29: <plist> element holds no value"},
        {"<?xml version=\"1.0\"?>", "not a valid XML property list: line 1, column 22: the document holds no value"},
        {"<plist><!-- open", "not a valid XML property list: line 1, column 8: comment is not closed (missing '-->')"},
        {"<plist><string>a &bogus; b</string></plist>", "not a valid XML property list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parseError(c.input), c.message);
    }
}

// libplist 2.2 frees (and, in binary, parses) its trees recursively: these
// used to overflow the stack inside the library.
TEST(PropertyListXml, DeepNestingIsRefusedBeforeLibplistSeesIt)
{
    const std::string at512 = "<plist>" + repeat("<array>", 512) + repeat("</array>", 512) + "</plist>";
    EXPECT_NO_THROW(PropertyList::parse(at512));

    const std::string at513 = "<plist>" + repeat("<array>", 513) + repeat("</array>", 513) + "</plist>";
    EXPECT_EQ(parseError(at513), "not a valid XML property list: line 1, column 3592: nested more than 512 levels deep");

    const int million = 1000000;
    EXPECT_NE(parseError("<plist>" + repeat("<array>", million) + repeat("</array>", million) + "</plist>"),
              "<parsed>");
    // Never closed: libplist fails, then frees what it built.
    EXPECT_NE(parseError("<plist>" + repeat("<dict><key>k</key>", million)), "<parsed>");
    // Arrays hidden from a naive tag count behind comments and quotes.
    EXPECT_NE(parseError("<plist>" + repeat("<array x=\"</array>\"><!-- </array> -->", million)), "<parsed>");
}

// ---------------------------------------------------------------------------
// Binary

TEST(PropertyListBinary, ReadsHandMadeObjects)
{
    // ["é", "😀", -5, 2^64-1 as a 16-byte integer, 1.5f, UID 7, true, false]
    const std::string list = binaryList({
        arrayObject({1, 2, 3, 4, 5, 6, 7, 8}),
        hexBytes({0x61, 0x00, 0xE9}),
        hexBytes({0x62, 0xD8, 0x3D, 0xDE, 0x00}),
        hexBytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}),
        hexBytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        hexBytes({0x22, 0x3F, 0xC0, 0x00, 0x00}),
        hexBytes({0x80, 0x07}),
        hexBytes({0x09}),
        hexBytes({0x08}),
    });
    const PlistValue expected = PlistArray{
        "é", "😀", -5, -1, 1.5, PlistDictionary{{"CF$UID", 7}}, true, false,
    };
    EXPECT_EQ(PropertyList::parse(list), expected);
}

TEST(PropertyListBinary, LastOfARepeatedKeyWins)
{
    // { "k" = 1, "k" = 2 }
    const std::string list = binaryList({
        hexBytes({0xD2, 1, 1, 2, 3}),
        hexBytes({0x51, 'k'}),
        hexBytes({0x10, 1}),
        hexBytes({0x10, 2}),
    });
    EXPECT_EQ(PropertyList::parse(list), PlistValue(PlistDictionary{{"k", 2}}));
}

TEST(PropertyListBinary, EveryTruncationIsAnError)
{
    // Shorter than the magic, "bplist0" is a valid unquoted string.
    const std::string full = PropertyList::toBinary(everyKind(1.0));
    for (std::size_t length = 8; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_NE(parseError(std::string_view(full).substr(0, length)), "<parsed>");
    }
}

TEST(PropertyListBinary, CorruptStructuresAreRefused)
{
    std::string badTop = binaryList({hexBytes({0x09})});
    badTop[badTop.size() - 9] = 5;
    std::string tableOutside = binaryList({hexBytes({0x09})});
    tableOutside[tableOutside.size() - 1] = static_cast<char>(0xF0);
    std::string zeroRefSize = binaryList({hexBytes({0x09})});
    zeroRefSize[zeroRefSize.size() - 25] = 0;

    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"bplist00", "binary property list is truncated or corrupt: it is shorter than its header and trailer"},
        {"bplist15" + std::string(40, '\0'), "binary property list format 'bplist15' is not supported"},
        {badTop, "binary property list is truncated or corrupt: the top object index is out of range"},
        {tableOutside, "binary property list is truncated or corrupt: the offset table lies outside the file"},
        {zeroRefSize, "binary property list is truncated or corrupt: its offset or reference size is zero"},
        // An array claiming 2^40 elements.
        {binaryList({hexBytes({0xAF, 0x13, 0, 0, 1, 0, 0, 0, 0, 0, 1}), hexBytes({0x09})}),
         "binary property list is truncated or corrupt: object 0 runs into the offset table"},
        {binaryList({arrayObject({5})}),
         "binary property list is truncated or corrupt: object 0 refers to a missing object"},
        {binaryList({hexBytes({0xD1, 1, 2}), hexBytes({0x10, 5}), hexBytes({0x09})}),
         "binary property list is truncated or corrupt: a key of dictionary object 0 is not a string"},
        {binaryList({arrayObject({1}), arrayObject({0})}),
         "binary property list is corrupt: object 0 contains itself"},
        {binaryList({hexBytes({0x5F, 0x13, 0, 0, 1, 0, 0, 0, 0, 0, 'a'})}),
         "binary property list is truncated or corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parseError(c.input), c.message);
    }
}

TEST(PropertyListBinary, DeepNestingIsRefusedBeforeLibplistSeesIt)
{
    EXPECT_NO_THROW(PropertyList::parse(deepBinaryChain(512)));
    EXPECT_EQ(parseError(deepBinaryChain(513)), "binary property list is nested more than 512 levels deep");
    // Used to overflow the stack inside libplist's recursive reader.
    EXPECT_EQ(parseError(deepBinaryChain(60000)), "binary property list is nested more than 512 levels deep");
}

TEST(PropertyListBinary, SharedObjectsCannotExpandWithoutBound)
{
    // Object i is an array holding object i+1 twice: 140 bytes that libplist
    // would expand to 2^40 values, copying each shared array per reference.
    std::vector<std::string> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(arrayObject({i + 1, i + 1}));
    objects.push_back(hexBytes({0x09}));
    EXPECT_EQ(parseError(binaryList(objects)),
              "binary property list is too large once its shared objects are expanded (more than 1048576 values)");

    // A 100 kB string referenced 700 times: 70 MB of copies.
    std::string refs = hexBytes({0xAF, 0x11, 0x02, 0xBC});  // 700 elements
    refs += std::string(700, '\x01');
    std::string text = hexBytes({0x5F, 0x12, 0x00, 0x01, 0x86, 0xA0}) + std::string(100000, 'a');
    EXPECT_EQ(parseError(binaryList({refs, text})),
              "binary property list is too large once its shared objects are expanded (more than 67108864 bytes of "
              "strings and data)");

    // Modest sharing, as writers produce for repeated values, is fine.
    objects.assign({arrayObject({1, 1, 1, 1}), hexBytes({0x51, 'x'})});
    EXPECT_EQ(PropertyList::parse(binaryList(objects)), PlistValue(PlistArray{"x", "x", "x", "x"}));
}

// ---------------------------------------------------------------------------
// The old text form

TEST(PropertyListText, Syntax)
{
    struct Case {
        std::string input;
        PlistValue expected;
    };
    const Case cases[] = {
        {"{ a = b; }", PlistDictionary{{"a", "b"}}},
        {"{}", PlistDictionary{}},
        {"()", PlistArray{}},
        {"( a, b, )", PlistArray{"a", "b"}},
        {"(a,b)", PlistArray{"a", "b"}},
        {"{ \"key with space\" = \"value\"; 'single' = 'it\\'s'; }",
         PlistDictionary{{"key with space", "value"}, {"single", "it's"}}},
        // Unquoted strings stay strings.
        {"{ n = 42; f = -1.5; b = YES; path = /usr/lib/x.dylib; v = a_$+/:.-9; }",
         PlistDictionary{{"n", "42"}, {"f", "-1.5"}, {"b", "YES"}, {"path", "/usr/lib/x.dylib"}, {"v", "a_$+/:.-9"}}},
        {R"("\\ \" \n \t \r \a \b \f \v")", "\\ \" \n \t \r \a \b \f \v"},
        {R"("\U00e9\u20AC")", "é€"},
        {R"("\UD83D\UDE00")", "😀"},
        {R"("\101\0\351")", std::string("A\0é", 4)},
        {R"("\q")", "q"},
        {"\"multi\nline\"", "multi\nline"},
        {"{ \"ключ\" = \"値\"; }", PlistDictionary{{"ключ", "値"}}},
        {"<0fA1 b2>", PlistData{0x0F, 0xA1, 0xB2}},
        {"< 0\n f\t>", PlistData{0x0F}},
        {"<>", PlistData{}},
        {"// !$*UTF8*$!\n{ /* block\n comment */ a = b; // to the end of the line\n }",
         PlistDictionary{{"a", "b"}}},
        {"{ list = ( { x = 1; }, (), <00> ); }",
         PlistDictionary{{"list", PlistArray{PlistDictionary{{"x", "1"}}, PlistArray{}, PlistData{0x00}}}}},
        {"{ a = 1; a = 2; }", PlistDictionary{{"a", "2"}}},
        {"\xEF\xBB\xBF{ a = b; }", PlistDictionary{{"a", "b"}}},
        {"{\r\n  a = b;\r\n}\r\n", PlistDictionary{{"a", "b"}}},
        {"hello", "hello"},
        {"  \"just a string\"  ", "just a string"},
        // A strings file: pairs without braces.
        {"/* Title */\n\"greeting\" = \"Xin chào\";\n\"bye\" = \"Tạm biệt\";\n",
         PlistDictionary{{"greeting", "Xin chào"}, {"bye", "Tạm biệt"}}},
        // UTF-16 with a byte-order mark, little- and big-endian.
        {hexBytes({0xFF, 0xFE, '(', 0, 'a', 0, ',', 0, '"', 0, 0xE9, 0, '"', 0, ')', 0}), PlistArray{"a", "é"}},
        {hexBytes({0xFE, 0xFF, 0, '"', 0xD8, 0x3D, 0xDE, 0x00, 0, '"'}), "😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            EXPECT_EQ(PropertyList::parse(c.input), c.expected);
        } catch (const PlistError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(PropertyListText, ErrorsSayWhatAndWhere)
{
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"{ a = \"b; }", "line 1, column 7: string is not terminated (missing closing \")"},
        {"{ a b; }", "line 1, column 5: expected '=' after dictionary key, found 'b'"},
        {"{ a = b }", "line 1, column 9: expected ';' after dictionary value, found '}'"},
        {"{\n  a = b;\n  c = d\n}", "line 4, column 1: expected ';' after dictionary value, found '}'"},
        {"{ \"é\" = x y; }", "line 1, column 11: expected ';' after dictionary value, found 'y'"},
        {"{ a = ; }", "line 1, column 7: expected a value (string, dictionary, array or data), found ';'"},
        {"{ a = b;", "line 1, column 9: unexpected end of input: the dictionary opened at line 1, column 1 is not "
                     "closed (missing '}')"},
        {"( a, b", "line 1, column 7: unexpected end of input: the array opened at line 1, column 1 is not closed "
                   "(missing ')')"},
        {"{ a = b; }}", "line 1, column 11: unexpected '}' after the end of the property list"},
        {"( a ) garbage", "line 1, column 7: unexpected 'g' after the end of the property list"},
        {"( a b )", "line 1, column 5: expected ',' or ')' after array element, found 'b'"},
        {"( a, , b )", "line 1, column 6: expected a value or ')' in array, found ','"},
        {"{ (a) = b; }", "line 1, column 3: dictionary key must be a string, found '('"},
        {"{ ; }", "line 1, column 3: expected a key or '}' in dictionary, found ';'"},
        {"<0g>", "line 1, column 3: invalid 'g' in data, expected hex digits or '>'"},
        {"<abc>", "line 1, column 5: data has an odd number of hex digits"},
        {"<ab", "line 1, column 4: unexpected end of input: the data opened at line 1, column 1 is not closed "
                "(missing '>')"},
        {R"("\UD800")", "line 1, column 2: unpaired surrogate in \\U escape"},
        {R"("\UDE00")", "line 1, column 2: unpaired surrogate in \\U escape"},
        {R"("\U12")", "line 1, column 2: \\U escape needs 4 hex digits"},
        {"( a /* never closed", "line 1, column 5: comment is not closed: missing '*/'"},
        {"\"a\" = \"b\"; }", "line 1, column 12: unexpected '}' outside a dictionary"},
        {"( \x01 )", "line 1, column 3: expected a value or ')' in array, found byte 0x01"},
        {"( \xC3\xA9 )", "line 1, column 3: expected a value or ')' in array, found 'é' (U+00E9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parseError(c.input), c.message);
    }
}

TEST(PropertyListText, NestingIsLimited)
{
    EXPECT_NO_THROW(PropertyList::parse(repeat("(", 512) + repeat(")", 512)));
    EXPECT_EQ(parseError(repeat("(", 513) + repeat(")", 513)), "line 1, column 513: nested more than 512 levels deep");
    EXPECT_EQ(parseError(repeat("{a=", 100000)), "line 1, column 1537: nested more than 512 levels deep");
}

// ---------------------------------------------------------------------------
// Input that is no property list

TEST(PropertyListDetection, NothingOrNoPropertyList)
{
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"", "empty property list"},
        {" \n\t ", "empty property list"},
        {"\xEF\xBB\xBF", "empty property list"},
        {"// only a comment\n/* and another */", "empty property list"},
        {std::string(64, '\0'), "not a property list in XML, binary or text form"},
        {"#!/bin/sh\necho hi\n", "not a property list in XML, binary or text form"},
        {"{ a = \"\xC3\x28\"; }", "not a property list in XML, binary or text form: invalid UTF-8 at line 1, column 8"},
        {"\x7F" "ELF\x02\x01\x01", "not a property list in XML, binary or text form"},
        {hexBytes({0xFF, 0xFE, 0x00}), "not a property list: UTF-16 text with an odd number of bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parseError(c.input), c.message);
    }
}

TEST(PropertyListDetection, RandomBytesGiveAnErrorNotACrash)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(1 + random() % 2048, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        // Also behind every magic, so each reader gets noise.
        for (const char* prefix : {"", "bplist00", "<?xml", "<plist>", "{"}) {
            EXPECT_NE(parseError(prefix + bytes), "<parsed>");
        }
    }
}

// ---------------------------------------------------------------------------
// Files

TEST(PropertyListFile, ReadsAFile)
{
    TemporaryDirectory dir;
    writeFile(dir / "Info.plist", PropertyList::toBinary(PlistDictionary{{"CFBundleExecutable", "Demo"}}));
    EXPECT_EQ(PropertyList::readFile(dir / "Info.plist"), PlistValue(PlistDictionary{{"CFBundleExecutable", "Demo"}}));

    writeFile(dir / "empty.plist", "");
    EXPECT_THROW(PropertyList::readFile(dir / "empty.plist"), PlistError);
}

TEST(PropertyListFile, ReadFailuresAreFilesystemErrors)
{
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir / "Folder.plist");
    struct Case {
        std::filesystem::path path;
        int error;
    };
    for (const Case& c : {Case{dir / "missing.plist", ENOENT}, Case{dir / "Folder.plist", EISDIR}}) {
        SCOPED_TRACE(c.path);
        try {
            PropertyList::readFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
            EXPECT_EQ(e.path1(), c.path);
        }
    }
}

// ---------------------------------------------------------------------------
// Found by tests/fuzz/plist_fuzzer

// libplist copied the key's bytes as they came; its binary writer then turned
// the invalid UTF-8 into an empty UTF-16 string, which its reader refuses, so
// our own output did not read back. (Reduced from the fuzzer's 260-byte input.)
TEST(PropertyListFuzzFindings, InvalidUtf8FromLibplistIsRefused)
{
    const std::string binaryKey = binaryList({hexBytes({0xD1, 1, 2}), hexBytes({0x52, 0xCE, 'S'}), hexBytes({0x08})});
    EXPECT_EQ(parseError(binaryKey), "binary property list holds a key that is not valid UTF-8");
    const std::string binaryString = binaryList({hexBytes({0x52, 'N', 0x91})});
    EXPECT_EQ(parseError(binaryString), "binary property list holds a string that is not valid UTF-8");
    EXPECT_EQ(parseError("<plist><string>\xCE</string></plist>"),
              "not a valid XML property list: line 1, column 16: invalid UTF-8");
    EXPECT_EQ(parseError("<plist><string>&#xD800;</string></plist>"),
              "XML property list holds a string that is not valid UTF-8");

    try {
        PropertyList::toBinary(PlistValue("\xCE" "S"));
        ADD_FAILURE() << "invalid UTF-8 was written";
    } catch (const PlistError& e) {
        EXPECT_STREQ(e.what(), "cannot write a string that is not valid UTF-8");
    }
}

// libplist stored the UTF-16 key "a\0" at length 2 and then failed an
// assertion in plist_dict_next_item (length == strlen), aborting the process.
// (Reduced from the fuzzer's 479-byte input.)
TEST(PropertyListFuzzFindings, Utf16KeyWithAZeroCharacterIsRefused)
{
    const std::string list = binaryList({hexBytes({0xD1, 1, 2}), hexBytes({0x62, 0, 'a', 0, 0}), hexBytes({0x09})});
    EXPECT_EQ(parseError(list), "binary property list holds a key with a zero character");
    // As a value the same string is fine.
    EXPECT_EQ(PropertyList::parse(binaryList({hexBytes({0x62, 0, 'a', 0, 0})})), PlistValue(std::string("a\0", 2)));
}

// ---------------------------------------------------------------------------

TEST(PlistValue, ReadAsBoolean)
{
    struct Case {
        PlistValue value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {2, std::nullopt},
        {-1, std::nullopt},
        {1.0, true},
        {0.0, false},
        {-0.0, false},
        {0.5, std::nullopt},
        {"true", std::nullopt},
        {"1", std::nullopt},
        {PlistArray{true}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PropertyList::toXml(c.value));
        EXPECT_EQ(c.value.readAsBoolean(), c.expected);
    }
}

} // namespace
} // namespace korvane
