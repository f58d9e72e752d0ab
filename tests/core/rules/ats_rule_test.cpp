#include "core/rules/ATSRule.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

const std::string marker = "__QZV_SRC__";

ScanContext contextWith(PlistDictionary ats, fs::path input, fs::path app)
{
    ScanContext context;
    context.inputURL = std::move(input);
    context.appURL = std::move(app);
    context.infoPlist = {{"NSAppTransportSecurity", PlistValue(std::move(ats))}};
    return context;
}

std::string arbitraryLoadsEvidence(const std::string& note)
{
    return "NSAllowsArbitraryLoads = true" + marker + "file=Info.plist|note=" + note;
}

std::string domainEvidence(const std::string& domain, const std::string& path)
{
    return "Domain: " + domain + marker + "file=Info.plist|note=" + path
         + " > NSAppTransportSecurity > NSExceptionDomains > " + domain;
}

TEST(ATSRuleTest, IdentifiesItself)
{
    EXPECT_EQ(ATSRule{}.id(), "ats");
    EXPECT_EQ(ATSRule{}.name(), "App Transport Security");
}

TEST(ATSRuleTest, QuietWithoutFindings)
{
    struct Case {
        const char* name;
        PlistDictionary infoPlist;
    };
    const Case cases[] = {
        {"no ATS key", {}},
        {"ATS not a dictionary", {{"NSAppTransportSecurity", true}}},
        {"empty ATS", {{"NSAppTransportSecurity", PlistDictionary{}}}},
        {"arbitrary loads off", {{"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", false}}}}},
        {"arbitrary loads 0", {{"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", 0}}}}},
        {"arbitrary loads 2", {{"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", 2}}}}},
        {"arbitrary loads as text", {{"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", "YES"}}}}},
        {"empty exception domains", {{"NSAppTransportSecurity", PlistDictionary{{"NSExceptionDomains", PlistDictionary{}}}}}},
        {"exception domains as a list",
         {{"NSAppTransportSecurity", PlistDictionary{{"NSExceptionDomains", PlistArray{"a.example"}}}}}},
    };
    for (const Case& c : cases) {
        ScanContext context;
        context.inputURL = context.appURL = "/nowhere/App.app";
        context.infoPlist = c.infoPlist;
        EXPECT_TRUE(ATSRule{}.evaluate(context).empty()) << c.name;
    }
}

TEST(ATSRuleTest, ArbitraryLoadsPointAtTheBundlePlistOfEitherLayout)
{
    TemporaryDirectory tmp;
    const fs::path macApp = tmp / "Mac.app";
    const fs::path iosApp = tmp / "Phone.app";
    const fs::path bareApp = tmp / "Bare.app";
    writeFile(macApp / "Contents/Info.plist", "x");
    writeFile(iosApp / "Info.plist", "x");
    fs::create_directories(bareApp);

    struct Case {
        fs::path app;
        PlistValue flag;
        fs::path note;
    };
    const Case cases[] = {
        {macApp, PlistValue(true), macApp / "Contents/Info.plist"},
        {iosApp, PlistValue(true), iosApp / "Info.plist"},
        {iosApp, PlistValue(1), iosApp / "Info.plist"},
        {iosApp, PlistValue(1.0), iosApp / "Info.plist"},
        {bareApp, PlistValue(true), bareApp / "Contents/Info.plist"},
    };
    for (const Case& c : cases) {
        const auto issues = ATSRule{}.evaluate(contextWith({{"NSAllowsArbitraryLoads", c.flag}}, c.app, c.app));
        ASSERT_EQ(issues.size(), 1u) << c.app;
        const ScanIssue& issue = issues[0];
        EXPECT_EQ(issue.issueCode, "ats_arbitrary_loads");
        EXPECT_EQ(issue.severity, Severity::critical);
        EXPECT_EQ(issue.category, "Security");
        EXPECT_EQ(issue.title, "ATS allows arbitrary loads");
        EXPECT_EQ(issue.summary, "`NSAllowsArbitraryLoads` is enabled.");
        EXPECT_EQ(issue.details, "Broad ATS exceptions require strong justification and commonly trigger review scrutiny.");
        EXPECT_EQ(issue.recommendation, "Disable arbitrary loads and define narrow domain-level exceptions.");
        EXPECT_TRUE(issue.issueParameters.empty());
        EXPECT_EQ(issue.evidence, std::vector<std::string>{arbitraryLoadsEvidence(c.note.string())});
    }
}

TEST(ATSRuleTest, ExceptionDomainsAreSortedAndFollowArbitraryLoads)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Phone.app";
    writeFile(app / "Info.plist", "x");
    const PlistDictionary ats{
        {"NSAllowsArbitraryLoads", true},
        {"NSExceptionDomains", PlistDictionary{{"b.example", PlistDictionary{}}, {"a.example", 7}}},
    };
    const auto issues = ATSRule{}.evaluate(contextWith(ats, app, app));
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].issueCode, "ats_arbitrary_loads");
    const ScanIssue& domains = issues[1];
    EXPECT_EQ(domains.issueCode, "ats_exception_domains");
    EXPECT_EQ(domains.severity, Severity::warning);
    EXPECT_EQ(domains.category, "Security");
    EXPECT_EQ(domains.title, "ATS exception domains configured");
    EXPECT_EQ(domains.summary, "Custom ATS exception domains were found.");
    EXPECT_EQ(domains.details, "App Review may ask for justification of insecure transport or relaxed TLS settings.");
    EXPECT_EQ(domains.recommendation, "Review each exception domain and remove any no longer needed.");
    const std::string plist = (app / "Info.plist").string();
    EXPECT_EQ(domains.evidence,
              (std::vector<std::string>{domainEvidence("a.example", plist), domainEvidence("b.example", plist)}));
}

TEST(ATSRuleTest, ProjectInputsPointAtTheSourcesThatMentionTheSettings)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "App/Info.plist", "<dict>\n<key>NSAppTransportSecurity</key>\n<dict>\n");
    writeFile(project / "App/Net.swift", "let host = \"API.Partner.example\"\n");
    const fs::path builtApp = project / "derived/App.app"; // no Info.plist on disk
    const PlistDictionary ats{
        {"NSExceptionDomains", PlistDictionary{{"api.partner.example", true}, {"cdn.example", true}}},
    };
    const auto issues = ATSRule{}.evaluate(contextWith(ats, project / "App.xcodeproj", builtApp));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{domainEvidence("api.partner.example", "App/Net.swift"),
                                                            domainEvidence("cdn.example", "App/Info.plist")}));

    // A file naming NSAllowsArbitraryLoads is preferred over one naming only
    // the dictionary.
    writeFile(project / "Config/Shared.xcconfig", "// NSALLOWSARBITRARYLOADS stays on for the test server\n");
    EXPECT_EQ(ATSRule::preferredInfoPlistPath(contextWith({}, project / "App.xcodeproj", builtApp)),
              "Config/Shared.xcconfig");
}

TEST(ATSRuleTest, ResolvedInfoPlistPathFallsBackToTheContentsPath)
{
    TemporaryDirectory tmp;
    EXPECT_EQ(ATSRule::resolvedInfoPlistPath(tmp / "None.app"), (tmp / "None.app/Contents/Info.plist").string());
    writeFile(tmp / "Both.app/Info.plist", "x");
    writeFile(tmp / "Both.app/Contents/Info.plist", "x");
    EXPECT_EQ(ATSRule::resolvedInfoPlistPath(tmp / "Both.app"), (tmp / "Both.app/Contents/Info.plist").string());
}

} // namespace
} // namespace korvane
