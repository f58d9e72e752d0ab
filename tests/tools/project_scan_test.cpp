// Project and workspace inputs end to end on this machine: the real korvane
// command builds them with the xcodebuild and xcode-select stand-ins and
// scans what they assemble.

#include "StandIns.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/ToolRun.h"
#include "support/XcodeProjectBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

const char* const kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$(EXECUTABLE_NAME)</string>
	<key>CFBundleIdentifier</key>
	<string>$(PRODUCT_BUNDLE_IDENTIFIER)</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0</string>
	<key>CFBundleVersion</key>
	<string>1</string>
	<key>NSAppTransportSecurity</key>
	<dict>
		<key>NSAllowsArbitraryLoads</key>
		<true/>
	</dict>
</dict>
</plist>
)";

ProcessOutput korvane(const TemporaryDirectory& tmp, std::vector<std::string> arguments)
{
    fs::create_directories(tmp / "scratch");
    ProcessRunner runner;
    return runner.run(ProcessInvocation{
        binaryDir() / "bin" / "korvane",
        std::move(arguments),
        tmp.path(),
        {{"TMPDIR", (tmp / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp / "config").string()},
         {"LC_ALL", "C"}, {"LANG", "C"}, {"NO_COLOR", "1"}},
    });
}

// Issue code -> decoded evidence values with their sources.
std::map<std::string, std::vector<DecodedEvidence>> findings(const std::string& json)
{
    std::map<std::string, std::vector<DecodedEvidence>> byCode;
    const nlohmann::json report = nlohmann::json::parse(json);
    for (const auto& issue : report["issues"]) {
        auto& entries = byCode[issue["issueCode"].get<std::string>()];
        for (const auto& evidence : issue["evidence"]) entries.push_back(EvidenceCodec::decode(evidence.get<std::string>()));
    }
    return byCode;
}

TEST(ProjectScan, AnIosProjectIsBuiltByTheStandInAndScanned)
{
    TemporaryDirectory tmp;
    const fs::path project = XcodeProjectBuilder{"Demo"}
                                 .ios()
                                 .target("Demo")
                                 .target("DemoTests", XcodeProductType::unitTests)
                                 .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
                                 .targetSetting("Demo", "PRODUCT_BUNDLE_IDENTIFIER", "com.example.demo")
                                 .file("Demo/Info.plist", kInfoPlist)
                                 .sourceFile("Demo", "Demo/App.swift", "import SwiftUI\n")
                                 .write(tmp.path());

    const ProcessOutput schemes = korvane(tmp, {"schemes", project.string()});
    ASSERT_EQ(schemes.exitCode, 0) << schemes.merged();
    EXPECT_EQ(schemes.standardOutput, "Demo\n");

    const ProcessOutput scan = korvane(tmp, {"scan", project.string(), "--format", "json", "--quiet"});
    ASSERT_EQ(scan.exitCode, 0) << scan.merged();
    const auto byCode = findings(scan.standardOutput);

    // ATS evidence points at the project's Info.plist source.
    ASSERT_TRUE(byCode.contains("ats_arbitrary_loads")) << scan.standardOutput;
    const SourceMeta ats = EvidenceCodec::parseSource(byCode.at("ats_arbitrary_loads").front().source);
    EXPECT_EQ(ats.file, std::optional<std::string>("Info.plist"));
    ASSERT_TRUE(ats.note.has_value());
    EXPECT_TRUE(ats.note->starts_with("Demo/Info.plist")) << *ats.note;

    // No executable can be built here, and no manifest was added.
    EXPECT_TRUE(byCode.contains("encryption_executable_missing"));
    EXPECT_TRUE(byCode.contains("privacy_manifest_missing"));
    EXPECT_FALSE(byCode.contains("info_plist_missing_required_key")) << scan.standardOutput;
    // The Release settings of a fresh project have no team.
    EXPECT_TRUE(byCode.contains("build_setting_team_missing")) << scan.standardOutput;
    EXPECT_TRUE(fs::is_empty(tmp / "scratch")) << "the derived-data folder is removed";
}

TEST(ProjectScan, AnUnknownSchemeFailsWithTheListedOnes)
{
    TemporaryDirectory tmp;
    const fs::path project = XcodeProjectBuilder{"Demo"}
                                 .ios()
                                 .target("Demo")
                                 .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
                                 .file("Demo/Info.plist", kInfoPlist)
                                 .write(tmp.path());
    const ProcessOutput scan = korvane(tmp, {"scan", project.string(), "--scheme", "Other", "--quiet"});
    EXPECT_EQ(scan.exitCode, 2);
    EXPECT_NE(scan.standardError.find("Selected scheme 'Other' was not found in this project/workspace.\nAvailable schemes: Demo"),
              std::string::npos)
        << scan.standardError;
    EXPECT_TRUE(fs::is_empty(tmp / "scratch"));
}

} // namespace
