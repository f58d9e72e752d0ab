#include "macho/DerEntitlements.h"
#include "macho/MachOError.h"

#include "core/plist/PropertyList.h"
#include "support/ProfileBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::macho {
namespace {

// Every value kind entitlements use, nested, comes back as the same
// property list.
TEST(DerEntitlementsTest, ConvertsEveryValueKindToTheSamePropertyList)
{
    const PlistDictionary entitlements{
        {"application-identifier", "ABCDE12345.com.example.app"},
        {"get-task-allow", true},
        {"com.apple.developer.ubiquity-kvstore-identifier", "ABCDE12345.*"},
        {"keychain-access-groups", PlistArray{"ABCDE12345.com.example.app", "ABCDE12345.shared & <more>"}},
        {"com.apple.developer.icloud-container-environment", PlistArray{}},
        {"beta-reports-active", false},
        {"com.example.number", 300},
        {"com.example.negative", -2},
        {"com.example.nested", PlistDictionary{{"inner", PlistArray{PlistDictionary{{"deep", true}}}}, {"empty", PlistDictionary{}}}},
        {"com.example.long", std::string(300, 'x')},
    };
    const std::string xml = DerEntitlements::toXml(test::derEntitlements(entitlements));
    EXPECT_EQ(PropertyList::parse(xml), PlistValue(entitlements)) << xml;
}

TEST(DerEntitlementsTest, RefusesMalformedBlobs)
{
    const std::string valid = test::derEntitlements(PlistDictionary{{"get-task-allow", true}});
    // Arrays nested past the cap, inside a well-formed outer layout.
    std::string nested = "\x01\x01\xFF";
    for (int i = 0; i < DerEntitlements::kMaxDepth + 2; ++i) {
        std::string wrapped = "\x30";
        wrapped += static_cast<char>(0x82);
        wrapped += static_cast<char>((nested.size() >> 8) & 0xFF);
        wrapped += static_cast<char>(nested.size() & 0xFF);
        nested = wrapped + nested;
    }
    const auto wrap = [](unsigned char tag, const std::string& content) {
        std::string out(1, static_cast<char>(tag));
        out += static_cast<char>(0x82);
        out += static_cast<char>((content.size() >> 8) & 0xFF);
        out += static_cast<char>(content.size() & 0xFF);
        return out + content;
    };
    const std::string tooDeep =
        wrap(0x70, std::string("\x02\x01\x01", 3) + wrap(0xB0, wrap(0x30, std::string("\x0C\x01k", 3) + nested)));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases{
        {"empty", "", "truncated element"},
        {"truncated", valid.substr(0, valid.size() - 1), "length past the end"},
        {"XML instead", "<?xml version=\"1.0\"?>", "not a DER entitlements blob"},
        {"indefinite length", std::string("\x70\x80\x00\x00", 4), "indefinite length"},
        {"trailing bytes", valid + "x", "bytes after the entitlements"},
        {"key not a string", wrap(0x70, std::string("\x02\x01\x01", 3) + wrap(0xB0, wrap(0x30, std::string("\x02\x01\x01\x01\x01\xFF", 6)))),
         "dictionary key is not a UTF8String"},
        {"nested past the cap", tooDeep, "nesting deeper than the cap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DerEntitlements::toXml(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const MachOError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace korvane::macho
