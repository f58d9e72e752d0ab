#include "core/rules/BinarySymbolsRule.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::writeFile;

const std::string privateClass = "_OBJC_CLASS_$_LSApplicationWorkspace";
const std::string mainLabel = "file=Demo|note=Main Executable";

std::string frameworkLabel(const fs::path& binary, const std::string& dependency)
{
    return "file=" + binary.filename().string() + "|framework=" + dependency + "|note=" + binary.string();
}

class BinarySymbolsRuleTest : public ::testing::Test {
protected:
    std::vector<ScanIssue> scan(std::optional<fs::path> derived = std::nullopt,
                                std::optional<fs::path> input = std::nullopt)
    {
        return rule.evaluate(test::ruleContext(app, exe, std::move(derived), std::move(input)));
    }

    TemporaryDirectory tmp;
    fs::path app = tmp / "Demo.app";
    fs::path exe = app / "Demo";
    BinarySymbolsRule rule;
};

TEST_F(BinarySymbolsRuleTest, APrivateClassOnlyInTheMainExecutableIsAttributedToIt)
{
    writeFile(exe, MachOBuilder{}.definedSymbol(privateClass).cstring("Hello, world").build());
    writeFile(app / "Frameworks" / "Foo.framework" / "Foo", MachOBuilder{}.dylib().build());

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "binary_private_api_symbols");
    EXPECT_EQ(issues[0].severity, Severity::critical);
    EXPECT_EQ(issues[0].title, "Private API signatures detected");
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{EvidenceCodec::encode(privateClass, mainLabel)}));
}

TEST_F(BinarySymbolsRuleTest, APrivateClassAlsoInAFrameworkIsAttributedToTheFrameworkOnly)
{
    // The framework's Info.plist lies beside its binary and is not inspected.
    app = test::BundleBuilder{"Demo.app"}
              .executable("Demo", MachOBuilder{}.definedSymbol(privateClass).build())
              .framework("Foo", MachOBuilder{}.dylib("@rpath/Foo.framework/Foo").definedSymbol(privateClass).build(),
                         PlistDictionary{{"CFBundleExecutable", "Foo"}, {"Note", "jailbreak"}})
              .write(tmp.path());
    const fs::path foo = app / "Frameworks" / "Foo.framework" / "Foo";

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{EvidenceCodec::encode(privateClass, frameworkLabel(foo, "Foo.framework"))}));
}

TEST_F(BinarySymbolsRuleTest, APrivateClassThatIsOnlyImportedIsFoundInTheSymbolList)
{
    writeFile(exe, MachOBuilder{}.undefinedSymbol(privateClass).cstring("Hello, world").build());
    // The real symbol lister, and an extractor that reads the binary's
    // sections but not its symbol table, as the platform's strings does for
    // a Mach-O file: the class name can only come from the symbol list.
    ProcessRunner real;
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [&](const ProcessInvocation& invocation, const StreamCallback&) {
            ProcessOutput output = real.run(invocation);
            if (invocation.executable != DeveloperTools::standard().strings) return output;
            std::string sections;
            for (std::string_view rest = output.standardOutput; !rest.empty();) {
                const std::string_view line = rest.substr(0, rest.find('\n'));
                rest.remove_prefix(std::min(rest.size(), line.size() + 1));
                if (line.find(privateClass) == std::string_view::npos) sections.append(line).append("\n");
            }
            EXPECT_NE(sections.find("Hello, world"), std::string::npos);
            output.standardOutput = sections;
            return output;
        });

    const auto issues = rule.evaluate(test::ruleContext(app, exe, {}, {}, runner));

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "binary_private_api_symbols");
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{EvidenceCodec::encode(privateClass, mainLabel)}));
}

TEST_F(BinarySymbolsRuleTest, MatchesSuspiciousStringsInAnyLetterCase)
{
    writeFile(exe, MachOBuilder{}.cstring("Device is JailBreaKed").build());

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "binary_suspicious_strings");
    EXPECT_EQ(issues[0].severity, Severity::warning);
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{EvidenceCodec::encode("jailbreak", mainLabel)}));
}

TEST_F(BinarySymbolsRuleTest, InspectsEveryKindOfTarget)
{
    // A macOS bundle: a versioned framework whose top-level binary is a link,
    // a plain dylib, and a package artifact with an upper-case extension.
    app = test::BundleBuilder{"Mac.app"}
              .macos()
              .executable("Demo", MachOBuilder{}.macos().cstring("nothing to see").build())
              .framework("Foo", MachOBuilder{}.macos().dylib().cstring("ptrace(PT_DENY_ATTACH)").build(),
                         PlistDictionary{{"CFBundleExecutable", "Foo"}})
              .dylib("libbar.dylib", MachOBuilder{}.macos().dylib().definedSymbol("_usePrivateAPI").build())
              .write(tmp.path());
    exe = app / "Contents" / "MacOS" / "Demo";
    const fs::path foo = app / "Contents" / "Frameworks" / "Foo.framework";
    const fs::path bar = app / "Contents" / "Frameworks" / "libbar.dylib";
    const fs::path derived = tmp / "DerivedData";
    const fs::path artifact = derived / "SourcePackages" / "artifacts" / "pkg" / "lib" / "libX.A";
    writeFile(artifact, MachOBuilder{}.dylib().cstring("/Applications/Cydia.app jailbreak").build());

    const auto issues = scan(derived);

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{
                                      EvidenceCodec::encode("jailbreak", frameworkLabel(artifact, "pkg")),
                                      EvidenceCodec::encode("privateapi", frameworkLabel(bar, "libbar.dylib")),
                                      // One binary, inspected under both of its paths.
                                      EvidenceCodec::encode("ptrace", frameworkLabel(foo / "Foo", "Foo.framework")),
                                      EvidenceCodec::encode("ptrace", frameworkLabel(foo / "Versions/A/Foo", "Foo.framework")),
                                  }));
}

TEST_F(BinarySymbolsRuleTest, PointsAtTheProjectSourceThatMentionsTheNeedle)
{
    const fs::path project = tmp / "App" / "App.xcodeproj";
    fs::create_directories(project);
    writeFile(tmp / "App" / "Sources" / "x.swift", "import Darwin\nlet deny = ptrace\n");
    writeFile(exe, MachOBuilder{}.definedSymbol(privateClass).cstring("ptrace").build());

    const auto issues = scan(std::nullopt, project);

    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].issueCode, "binary_private_api_symbols");
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{EvidenceCodec::encode(privateClass, mainLabel)}));
    EXPECT_EQ(issues[1].issueCode, "binary_suspicious_strings");
    EXPECT_EQ(issues[1].evidence,
              (std::vector<std::string>{EvidenceCodec::encode("ptrace", "file=x.swift|note=Sources/x.swift:2")}));
}

TEST_F(BinarySymbolsRuleTest, ACleanBundleGivesNoIssue)
{
    writeFile(exe, MachOBuilder{}.definedSymbol("_main").cstring("Welcome").build());
    EXPECT_TRUE(scan().empty());
}

TEST_F(BinarySymbolsRuleTest, NoExecutableStartsNothing)
{
    auto runner = test::failingStartRunner();
    EXPECT_TRUE(rule.evaluate(test::ruleContext(app, std::nullopt, {}, {}, runner)).empty());
    EXPECT_EQ(runner->callCount(), 0u);
}

TEST_F(BinarySymbolsRuleTest, AStartFailureWaitsForTheOtherToolAndPropagates)
{
    writeFile(exe, "placeholder");
    std::atomic<bool> stringsFinished = false;
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [&](const ProcessInvocation& invocation, const StreamCallback&) -> ProcessOutput {
            if (invocation.arguments.size() == 2) {
                throw std::system_error(std::make_error_code(std::errc::permission_denied), "nm");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stringsFinished = true;
            return ProcessOutput{"strings", 0, "ptrace", ""};
        });

    EXPECT_THROW(rule.evaluate(test::ruleContext(app, exe, {}, {}, runner)), std::system_error);
    EXPECT_TRUE(stringsFinished);

    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        if (call.arguments.size() == 2) {
            EXPECT_EQ(call.executable, DeveloperTools::standard().nm);
            EXPECT_EQ(call.arguments, (std::vector<std::string>{"-g", exe.string()}));
        } else {
            EXPECT_EQ(call.executable, DeveloperTools::standard().strings);
            EXPECT_EQ(call.arguments, (std::vector<std::string>{exe.string()}));
        }
        EXPECT_FALSE(call.currentDirectory);
        EXPECT_TRUE(call.environment.empty());
    }
}

} // namespace
} // namespace korvane
