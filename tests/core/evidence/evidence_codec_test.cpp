#include "core/evidence/EvidenceCodec.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

const std::string M(EvidenceCodec::marker);

TEST(EvidenceCodec, MarkerIsTheFixedElevenCharacters)
{
    EXPECT_EQ(EvidenceCodec::marker, "__QZV_SRC__");
}

TEST(EvidenceCodec, MakeSource)
{
    struct Case {
        Opt file, framework, note;
        std::string expected;
    };
    const Case cases[] = {
        {"Info.plist", nullopt, "NSAppTransportSecurity", "file=Info.plist|note=NSAppTransportSecurity"},
        {"a", "B.framework", "c", "file=a|framework=B.framework|note=c"},
        {nullopt, "B.framework", nullopt, "framework=B.framework"},
        {nullopt, nullopt, nullopt, ""},
        {"", "", "", ""},
        {"", nullopt, "n", "note=n"},
    };
    for (const auto& c : cases) EXPECT_EQ(EvidenceCodec::makeSource(c.file, c.framework, c.note), c.expected);
}

TEST(EvidenceCodec, EncodeAndDecode)
{
    EXPECT_EQ(EvidenceCodec::encode("X", std::string{}), "X");
    EXPECT_EQ(EvidenceCodec::encode("X", nullopt), "X");
    EXPECT_EQ(EvidenceCodec::encode("X", "file=a"), "X" + M + "file=a");

    struct Case {
        std::string evidence;
        DecodedEvidence expected;
    };
    const Case cases[] = {
        {"plain", {"plain", nullopt}},
        {"", {"", nullopt}},
        {"X" + M, {"X", nullopt}},
        {M + "file=a", {"", "file=a"}},
        {"a" + M + "b" + M + "c", {"a", "b" + M + "c"}},
        {"a" + M + M, {"a", M}},
        {"_QZV_SRC__x", {"_QZV_SRC__x", nullopt}},
        // Overlapping occurrences: the first one separates.
        {"v__QZV_SRC__QZV_SRC__", {"v", "QZV_SRC__"}},
    };
    for (const auto& c : cases) EXPECT_EQ(EvidenceCodec::decode(c.evidence), c.expected) << c.evidence;
}

TEST(EvidenceCodec, ParseSource)
{
    struct Case {
        Opt source;
        SourceMeta expected;
    };
    const Case cases[] = {
        {nullopt, {}},
        {"", {}},
        {"note=x|note=y", {nullopt, nullopt, "y", nullopt}},
        {"|||file=a||", {"a", nullopt, nullopt, nullopt}},
        {"hello", {nullopt, nullopt, nullopt, "hello"}},
        {"|||", {nullopt, nullopt, nullopt, "|||"}},
        {"file=", {"", nullopt, nullopt, nullopt}},
        {"file=a|framework=F|note=n", {"a", "F", "n", nullopt}},
        {"note=n|bogus|framework=F", {nullopt, "F", "n", nullopt}},
        {"File=a|NOTE=b", {nullopt, nullopt, nullopt, "File=a|NOTE=b"}},
        {" file=a", {nullopt, nullopt, nullopt, " file=a"}},
        {"file=x=y", {"x=y", nullopt, nullopt, nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvidenceCodec::parseSource(c.source), c.expected) << c.source.value_or("<absent>");
    }
}

TEST(EvidenceCodec, RoundTripAndItsLimits)
{
    struct Case {
        Opt file, framework, note;
        SourceMeta expected;
    };
    const Case cases[] = {
        {"Info.plist", "Foo.framework", "NSAppTransportSecurity.NSAllowsArbitraryLoads",
         {"Info.plist", "Foo.framework", "NSAppTransportSecurity.NSAllowsArbitraryLoads", nullopt}},
        {"", "F", "", {nullopt, "F", nullopt, nullopt}},
        // A bar in a value stays in that value.
        {nullopt, nullopt, "a|b", {nullopt, nullopt, "a|b", nullopt}},
        {nullopt, nullopt, "a|file=z", {nullopt, nullopt, "a|file=z", nullopt}},
        // Prefixes count only at the start of a piece.
        {"note=q", nullopt, nullopt, {"note=q", nullopt, nullopt, nullopt}},
    };
    for (const auto& c : cases) {
        const std::string source = EvidenceCodec::makeSource(c.file, c.framework, c.note);
        const std::string evidence = EvidenceCodec::encode("value", source);
        const DecodedEvidence decoded = EvidenceCodec::decode(evidence);
        EXPECT_EQ(decoded.value, "value");
        EXPECT_EQ(EvidenceCodec::parseSource(decoded.source), c.expected) << evidence;
    }
    EXPECT_EQ(EvidenceCodec::makeSource(nullopt, nullopt, "a|b"), "|note=a%7Cb");
    EXPECT_EQ(EvidenceCodec::makeSource("note=q", nullopt, nullopt), "file=note=q");
}

// Names from the scanned input (a framework folder, a file, a path) go into
// the source fields: whatever they hold, each field comes back as it went in
// and no field is added or replaced.
TEST(EvidenceCodec, NamesFromTheInputCannotForgeSourceFields)
{
    struct Case {
        const char* name;
        Opt file, framework, note;
    };
    const Case cases[] = {
        {"a forged file and note", "K|file=Net.swift|note=Net.swift:42", "K|file=Net.swift|note=Net.swift:42.framework",
         "/tmp/x/Frameworks/K|file=Net.swift|note=Net.swift:42.framework/K|file=Net.swift|note=Net.swift:42"},
        {"a bar only in the note", "K", "K.framework", "/p/a|note=b"},
        {"bars at either end", "|", "|F|", "||"},
        {"escapes written out", "%7C", "%25", "%7c%2"},
        {"a percent sign beside a bar", "100%|file=x", nullopt, "50%"},
        {"escapes that look like the form", "|file=a%7Cb", "%|%", "%%7C%7C|"},
        {"a forged framework only", nullopt, "A|framework=B", nullopt},
        {"prefixes and markers", "note=x|", "framework=", "file=" + M + "|note=y"},
        {"backslashes", "a\\|b", "\\", "c\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = EvidenceCodec::makeSource(c.file, c.framework, c.note);
        const DecodedEvidence decoded = EvidenceCodec::decode(EvidenceCodec::encode("value", source));
        EXPECT_EQ(decoded.value, "value");
        EXPECT_EQ(EvidenceCodec::parseSource(decoded.source), (SourceMeta{c.file, c.framework, c.note, nullopt}))
            << source;
    }
}

// Reports written before the escaped form read as they always did: a source
// that does not begin with a bar is taken as it is, percent signs included.
TEST(EvidenceCodec, StoredSourcesOfEarlierVersionsReadAsBefore)
{
    struct Case {
        std::string source;
        SourceMeta expected;
    };
    const Case cases[] = {
        {"file=Info.plist|note=NSAppTransportSecurity", {"Info.plist", nullopt, "NSAppTransportSecurity", nullopt}},
        {"file=a%7Cb|note=/p/50%25/x", {"a%7Cb", nullopt, "/p/50%25/x", nullopt}},
        {"file=K|framework=K.framework|note=/b/K", {"K", "K.framework", "/b/K", nullopt}},
        {"note=a|b", {nullopt, nullopt, "a", nullopt}},
        {"plain text with %7C", {nullopt, nullopt, nullopt, "plain text with %7C"}},
    };
    for (const Case& c : cases) EXPECT_EQ(EvidenceCodec::parseSource(c.source), c.expected) << c.source;
    // And what they wrote is written the same today.
    EXPECT_EQ(EvidenceCodec::makeSource("a%7Cb", nullopt, "/p/50%25/x"), "file=a%7Cb|note=/p/50%25/x");
}

TEST(EvidenceCodec, AMarkerInsideAValueCannotForgeASource)
{
    const std::string forged = "example.com__QZV_SRC__file=Spoof.swift|note=x";
    const DecodedEvidence plain = EvidenceCodec::decode(EvidenceCodec::encode(forged, std::nullopt));
    EXPECT_EQ(plain.source, nullopt);
    EXPECT_EQ(plain.value, "example.com\xEF\xBC\xBF\xEF\xBC\xBFQZV\xEF\xBC\xBFSRC\xEF\xBC\xBF\xEF\xBC\xBF"
                           "file=Spoof.swift|note=x");

    const DecodedEvidence sourced = EvidenceCodec::decode(EvidenceCodec::encode(forged + forged, std::string("file=Info.plist")));
    EXPECT_EQ(sourced.source, std::optional<std::string>("file=Info.plist"));
    EXPECT_EQ(sourced.value.find(EvidenceCodec::marker), std::string::npos);

    // Values without the marker stay byte for byte as they were.
    EXPECT_EQ(EvidenceCodec::encode("a_b__c QZV_SRC", std::nullopt), "a_b__c QZV_SRC");
}

} // namespace
} // namespace korvane
