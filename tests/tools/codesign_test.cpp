// The codesign stand-in as callers see it: the built program in
// libexec/korvane run on fixtures signed by the Mach-O builder, checked line
// by line against the platform tool's formats.

#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ProfileBuilder.h"
#include "support/TestPaths.h"
#include "support/TestSigningChain.h"
#include "support/ToolRun.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <regex>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

const std::string kSandboxEntitlements = PropertyList::toXml(
    PlistDictionary{{"com.apple.security.app-sandbox", true}, {"com.apple.application-identifier", "ABCDE12345.com.example.app"}});

fs::path codesignProgram() { return binaryDir() / "libexec" / "korvane" / "codesign"; }

ToolResult codesign(const std::vector<std::string>& arguments) { return runTool(codesignProgram(), arguments); }

std::string executableFor(const SigningOptions& options)
{
    return MachOBuilder{}.arm64().executable().macos().sign(options).build();
}

// A macOS bundle whose Info.plist and resource seal are bound by the signature.
fs::path macApp(const fs::path& folder, SigningOptions options, const std::string& name = "Demo.app")
{
    const PlistDictionary info{{"CFBundleExecutable", "Demo"},
                               {"CFBundleIdentifier", "com.example.app"},
                               {"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}};
    const std::string infoBytes = PropertyList::toXml(info);
    const std::string resources = PropertyList::toXml(PlistDictionary{
        {"files", PlistDictionary{}},
        {"files2", PlistDictionary{{"Resources/a.png", PlistData{1, 2}}, {"Resources/b.png", PlistData{3}}}},
        {"rules", PlistDictionary{{"^Resources/", true}}},
        {"rules2", PlistDictionary{{"^Resources/", true}, {"^.*", true}, {"^Info\\.plist$", true}}}});
    options.boundInfoPlist = infoBytes;
    options.boundResources = resources;
    return BundleBuilder{name}
        .macos()
        .infoPlistBytes(infoBytes)
        .executable("Demo", executableFor(options))
        .file("Contents/_CodeSignature/CodeResources", resources)
        .write(folder);
}

// Matches the output's lines one by one against patterns (ECMAScript regular
// expressions matching the whole line).
void expectLines(const std::string& text, const std::vector<std::string>& patterns)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), patterns.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << "line " << i << ": " << lines[i]
                                                                          << "\nexpected: " << patterns[i];
    }
}

std::string quoted(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

class Codesign : public ::testing::Test {
protected:
    TemporaryDirectory tmp_;
};

TEST_F(Codesign, DistributionSignedAppShowsTheWholeChainAndItsSeals)
{
    const fs::path app = macApp(tmp_.path(), SigningOptions::distribution().withEntitlements(kSandboxEntitlements));
    const std::string exe = (app / "Contents/MacOS/Demo").string();

    const ToolResult result = codesign({"-dvv", app.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    expectLines(result.standardError,
                {"Executable=" + quoted(exe), "Identifier=com\\.example\\.app",
                 "Format=app bundle with Mach-O thin \\(arm64\\)",
                 "CodeDirectory v=20500 size=\\d+ flags=0x0\\(none\\) hashes=\\d+\\+5 location=embedded",
                 "Signature size=\\d+", "Authority=" + quoted(TestSigningChain::kDistributionLeaf),
                 "Authority=" + quoted(TestSigningChain::kIntermediate), "Authority=" + quoted(TestSigningChain::kRoot),
                 "Signed Time=[A-Z][a-z]{2} \\d{2}, \\d{4} at \\d{2}:\\d{2}:\\d{2}", "Info.plist entries=3",
                 "TeamIdentifier=ABCDE12345", "Sealed Resources version=2 rules=3 files=2",
                 "Internal requirements count=1 size=\\d+"});
}

TEST_F(Codesign, VerbosityLevels)
{
    const fs::path app = macApp(tmp_.path(), SigningOptions::development());

    const ToolResult quiet = codesign({"-d", app.string()});
    EXPECT_EQ(quiet.exitCode, 0);
    expectLines(quiet.standardError, {"Executable=.*/Demo\\.app/Contents/MacOS/Demo"});

    // -dv: no authorities; -dvvv: the hashes as well.
    const ToolResult one = codesign({"-d", "-v", app.string()});
    EXPECT_EQ(one.standardError.find("Authority="), std::string::npos) << one.standardError;
    EXPECT_NE(one.standardError.find("flags=0x10000(runtime)"), std::string::npos) << one.standardError;
    EXPECT_NE(one.standardError.find("\nRuntime Version=14.0.0\n"), std::string::npos) << one.standardError;

    const ToolResult three = codesign({"-dvvv", app.string()});
    EXPECT_TRUE(std::regex_search(three.standardError, std::regex("\nHash type=sha256 size=32\n"))) << three.standardError;
    EXPECT_TRUE(std::regex_search(three.standardError, std::regex("\nCDHash=[0-9a-f]{40}\n"))) << three.standardError;
    EXPECT_NE(three.standardError.find("Authority=Apple Development: Jane Doe (FGHIJ67890)\n"), std::string::npos);
}

TEST_F(Codesign, ATimestampTokenReplacesTheSigningTime)
{
    SigningOptions options = SigningOptions::distribution();
    options.timestamp = true;
    writeFile(tmp_ / "stamped", executableFor(options));
    const ToolResult result = codesign({"-dvv", (tmp_ / "stamped").string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::regex_search(result.standardError,
                                  std::regex("\nAuthority=Example Root CA\nTimestamp=[A-Z][a-z]{2} \\d{2}, \\d{4} at [0-9:]{8}\n")))
        << result.standardError;
    EXPECT_EQ(result.standardError.find("Signed Time="), std::string::npos);
}

// With a SHA-1 primary and a SHA-256 alternate, the stronger directory is the
// one described.
TEST_F(Codesign, TheStrongestCodeDirectoryIsShown)
{
    SigningOptions options = SigningOptions::adhoc();
    options.sha1Primary = true;
    writeFile(tmp_ / "agile", executableFor(options));
    const ToolResult result = codesign({"-dvvv", (tmp_ / "agile").string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(std::regex_search(result.standardError, std::regex("\nHash type=sha256 size=32\n"
                                                                  "CandidateCDHash sha1=[0-9a-f]{40}\n"
                                                                  "CandidateCDHashFull sha1=[0-9a-f]{40}\n"
                                                                  "CandidateCDHash sha256=[0-9a-f]{40}\n"
                                                                  "CandidateCDHashFull sha256=[0-9a-f]{64}\n"
                                                                  "Hash choices=sha1,sha256\n")))
        << result.standardError;
}

TEST_F(Codesign, AdhocAndLinkerSignedHaveNoAuthority)
{
    struct Case {
        const char* name;
        SigningOptions options;
        std::string flags;
        std::string requirements;
    };
    const std::vector<Case> cases{
        {"adhoc", SigningOptions::adhoc(), "flags=0x2(adhoc) hashes=", "Internal requirements count=0 size=12"},
        {"linker", SigningOptions::linkerSigned(), "flags=0x20002(adhoc,linker-signed) hashes=",
         "Internal requirements=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp_ / c.name;
        writeFile(file, executableFor(c.options));
        const ToolResult result = codesign({"-dvv", file.string()});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.standardError.find("Format=Mach-O thin (arm64)\n"), std::string::npos) << result.standardError;
        EXPECT_NE(result.standardError.find(c.flags), std::string::npos) << result.standardError;
        EXPECT_NE(result.standardError.find("\nSignature=adhoc\n"), std::string::npos);
        EXPECT_EQ(result.standardError.find("Authority="), std::string::npos);
        EXPECT_NE(result.standardError.find("\nInfo.plist=not bound\nTeamIdentifier=not set\nSealed Resources=none\n" +
                                            c.requirements + "\n"),
                  std::string::npos)
            << result.standardError;
    }
}

TEST_F(Codesign, EntitlementsGoToStandardOutputExactly)
{
    const fs::path app = macApp(tmp_.path(), SigningOptions::adhoc().withEntitlements(kSandboxEntitlements));
    const ToolResult result = codesign({"-d", "--entitlements", ":-", app.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, kSandboxEntitlements);
    EXPECT_EQ(result.standardError, "Executable=" + (app / "Contents/MacOS/Demo").string() + "\n");

    const fs::path bare = macApp(tmp_ / "bare", SigningOptions::adhoc());
    const ToolResult none = codesign({"-d", "--entitlements=:-", bare.string()});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.standardOutput, "");
    EXPECT_EQ(none.standardError, "Executable=" + (bare / "Contents/MacOS/Demo").string() + "\n");
}

// A signature that carries only DER entitlements shows them as the XML
// property list they encode.
TEST_F(Codesign, DerOnlyEntitlementsAreShownAsXml)
{
    const PlistDictionary entitlements{{"com.apple.security.app-sandbox", true},
                                       {"com.apple.security.application-groups", PlistArray{"ABCDE12345.group"}}};
    SigningOptions options = SigningOptions::adhoc();
    options.derEntitlements = derEntitlements(entitlements);
    const fs::path app = macApp(tmp_.path(), options);
    const ToolResult result = codesign({"-d", "--entitlements", ":-", app.string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(PropertyList::parse(result.standardOutput), PlistValue(entitlements)) << result.standardOutput;
}

TEST_F(Codesign, UniversalFilesShowTheArm64Slice)
{
    const std::string fat = UniversalBuilder{}
                                .slice(MachOBuilder{}.x86_64())
                                .slice(MachOBuilder{}.arm64().sign(SigningOptions::adhoc()))
                                .build();
    const fs::path file = tmp_ / "fat";
    writeFile(file, fat);

    const ToolResult result = codesign({"-dv", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("Format=Mach-O universal (x86_64 arm64)\n"), std::string::npos);
    EXPECT_NE(result.standardError.find("Signature=adhoc\n"), std::string::npos);

    const ToolResult intel = codesign({"-dv", "-a", "x86_64", file.string()});
    EXPECT_EQ(intel.exitCode, 1);
    EXPECT_EQ(intel.standardError, file.string() + ": code object is not signed at all\n");
}

TEST_F(Codesign, IosBundleLayout)
{
    const fs::path app = BundleBuilder{"Phone.app"}
                             .ios()
                             .infoPlist({{"CFBundleExecutable", "Phone"}})
                             .executable("Phone", MachOBuilder{}.arm64().ios().sign(SigningOptions::distribution()).build())
                             .write(tmp_.path());
    const ToolResult result = codesign({"-dvv", app.string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError.rfind("Executable=" + (app / "Phone").string() + "\n", 0), 0u);
    EXPECT_NE(result.standardError.find("Info.plist=not bound\n"), std::string::npos);
}

TEST_F(Codesign, FailuresNameThePathAndExitOne)
{
    writeFile(tmp_ / "unsigned", MachOBuilder{}.arm64().build());
    writeFile(tmp_ / "text", "just some text\n");
    std::string truncated = executableFor(SigningOptions::adhoc());
    truncated.resize(truncated.size() - 64);  // cuts into the signature
    writeFile(tmp_ / "truncated", truncated);
    const fs::path noExecutable = BundleBuilder{"Empty.app"}.macos().infoPlist({{"CFBundleName", "Empty"}}).write(tmp_.path());
    const fs::path escaping =
        BundleBuilder{"Escape.app"}.macos().infoPlist({{"CFBundleExecutable", "../../../unsigned"}}).write(tmp_.path());

    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases{
        {(tmp_ / "unsigned").string(), (tmp_ / "unsigned").string() + ": code object is not signed at all\n"},
        {(tmp_ / "missing").string(), (tmp_ / "missing").string() + ": No such file or directory\n"},
        {(tmp_ / "text").string(), (tmp_ / "text").string() + ": not a Mach-O file (no Mach-O or universal magic number)\n"},
        {(tmp_ / "truncated").string(), (tmp_ / "truncated").string() + ": invalid Mach-O file: LC_CODE_SIGNATURE points at"},
        {"/dev/zero", "/dev/zero: not a regular file\n"},
        {noExecutable.string(), noExecutable.string() +
                                    ": bundle format unrecognized, invalid, or unsuitable: Info.plist names no CFBundleExecutable\n"},
        {escaping.string(), escaping.string() + ": bundle format unrecognized, invalid, or unsuitable: "
                                                "CFBundleExecutable '../../../unsigned' is not a file name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolResult result = codesign({"-dvv", c.path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError.rfind(c.message, 0), 0u) << result.standardError;
    }
}

TEST_F(Codesign, UsageErrorsExitTwo)
{
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"-v", "x"}, {"-d"}, {"-s", "-", "x"}, {"-d", "--entitlements", "out.plist", "x"}, {"-d", "--frobnicate", "x"},
             {"-d", "--entitlements"}}) {
        const ToolResult result = codesign(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError.rfind("codesign: ", 0), 0u) << result.standardError;
        EXPECT_NE(result.standardError.find("Usage: codesign -d"), std::string::npos);
    }
}

// A bundle's parts that are links leading out of it count as absent, as the
// scanner's bundle reader counts them: the host file behind the link is never
// read or shown. A link that stays inside the bundle is followed.
TEST_F(Codesign, LinksLeadingOutOfTheBundleCountAsAbsent)
{
    const fs::path outside = tmp_ / "outside";
    fs::create_directories(outside / "MacOS");
    SigningOptions host = SigningOptions::adhoc();
    host.identifier = "host.secret.identifier";
    writeFile(outside / "host", executableFor(host));
    writeFile(outside / "MacOS" / "Demo", executableFor(host));
    writeFile(outside / "Info.plist", PropertyList::toXml(PlistDictionary{{"CFBundleExecutable", "Demo"}}));
    writeFile(outside / "CodeResources", PropertyList::toXml(PlistDictionary{{"files2", PlistDictionary{{"a", true}}}}));
    const std::string inside = executableFor(SigningOptions::adhoc());
    const PlistDictionary info{{"CFBundleExecutable", "Demo"}};

    struct Case {
        const char* name;
        BundleBuilder bundle;
        std::string message; // empty: shown
    };
    const std::string unrecognized = ": bundle format unrecognized, invalid, or unsuitable: ";
    std::vector<Case> cases;
    cases.push_back({"main executable", BundleBuilder{"Exe.app"}.macos().infoPlist(info).symlink(
                                            "Contents/MacOS/Demo", (outside / "host").string()),
                     unrecognized + "the main executable "});
    cases.push_back({"relative link out", BundleBuilder{"Rel.app"}.macos().infoPlist(info).symlink(
                                              "Contents/MacOS/Demo", "../../../outside/host"),
                     unrecognized + "the main executable "});
    cases.push_back({"Contents/MacOS", BundleBuilder{"Folder.app"}.macos().infoPlist(info).symlink(
                                           "Contents/MacOS", (outside / "MacOS").string()),
                     unrecognized + "the main executable "});
    cases.push_back({"Contents", BundleBuilder{"Contents.app"}.symlink("Contents", outside.string()),
                     unrecognized + "no "});
    cases.push_back({"link inside the bundle", BundleBuilder{"Inside.app"}.macos().infoPlist(info)
                                                   .file("Contents/Resources/real", inside)
                                                   .symlink("Contents/MacOS/Demo", "../Resources/real"),
                     ""});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = c.bundle.write(tmp_.path());
        const ToolResult result = codesign({"-dvv", app.string()});
        EXPECT_EQ(result.standardError.find("host.secret.identifier"), std::string::npos) << result.standardError;
        if (c.message.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_NE(result.standardError.find("Identifier=com.example.app\n"), std::string::npos);
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.standardError.rfind(app.string() + c.message, 0), 0u) << result.standardError;
        }
    }

    // A resource seal that leads out is not read: no seal is shown.
    SigningOptions sealed = SigningOptions::adhoc();
    sealed.boundResources = readFile(outside / "CodeResources");
    const fs::path seal = BundleBuilder{"Seal.app"}.macos().infoPlist(info).executable("Demo", executableFor(sealed))
                              .symlink("Contents/_CodeSignature/CodeResources", (outside / "CodeResources").string())
                              .write(tmp_.path());
    const ToolResult result = codesign({"-dvv", seal.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.standardError.find("\nSealed Resources=none\n"), std::string::npos) << result.standardError;
}

// Values from the signed code keep to their one "Key=value" line: a line
// break in an identifier or team cannot add an "Authority=" or flags line.
TEST_F(Codesign, ValuesFromTheSignedCodeStayOnTheirLines)
{
    SigningOptions forged = SigningOptions::adhoc();
    forged.identifier = "evil\nAuthority=Apple Distribution: Forged\r\nCodeDirectory v=20400 flags=0x10000(runtime)";
    forged.teamIdentifier = "T\x1b[2J";
    writeFile(tmp_ / "forged", executableFor(forged));
    const ToolResult result = codesign({"-dvv", (tmp_ / "forged").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("\nIdentifier=evil\\x0aAuthority=Apple Distribution: Forged\\x0d\\x0a"
                                        "CodeDirectory v=20400 flags=0x10000(runtime)\n"),
              std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("\nTeamIdentifier=T\\x1b[2J\n"), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardError.find("\nAuthority="), std::string::npos);
    EXPECT_EQ(result.standardError.find('\x1b'), std::string::npos);
}

// Entitlements are held to the size of any property list Korvane reads.
TEST_F(Codesign, EntitlementsLargerThanAPropertyListAreRefused)
{
    const std::string padding(32u * 1024 * 1024, ' ');
    const fs::path app = macApp(tmp_.path(), SigningOptions::adhoc().withEntitlements(kSandboxEntitlements + padding));
    const ToolResult result = codesign({"-d", "--entitlements", ":-", app.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, app.string() + ": the entitlements are larger than the 32 MiB this tool shows\n");
    // The signature itself is still shown.
    EXPECT_EQ(codesign({"-dvv", app.string()}).exitCode, 0);
}

} // namespace
