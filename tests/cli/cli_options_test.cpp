/*
 * Tests for parseCommandLine, which maps an argument vector to a ParsedCommandLine variant holding
 * ScanOptions, SchemesOptions, HelpRequest, VersionRequest or UsageError. Accepted lines are
 * compared whole against an expected ScanOptions, built by starting from scanOf and setting only
 * the fields the arguments should change, so any stray field breaks the equality. Refused lines
 * need only contain a given part of the UsageError message, which leaves the rest of the wording
 * free while still pinning the option and value it names.
 */
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::cli;

namespace {

// Default options with only the input set; each accepted case starts from such a value and sets
// the fields it expects to change.
ScanOptions scanOf(std::filesystem::path input)
{
    ScanOptions options;
    options.input = std::move(input);
    return options;
}

struct AcceptedCase {
    std::vector<std::string> arguments;
    ScanOptions expected;
};

} // namespace

TEST(CliOptions, AcceptedCommandLines)
{
    // The same value is expected from the spaced and the = forms, with -q standing for --quiet, so
    // both spellings must set identical fields.
    ScanOptions full = scanOf("My App.ipa");
    full.scheme = "Demo";
    full.format = ReportFormat::json;
    full.output = "out/report.json";
    full.language = AppLanguage::vi;
    full.quiet = true;

    ScanOptions dashInput = scanOf("-weird.ipa");
    ScanOptions english = scanOf("A.app");
    english.language = AppLanguage::en;
    ScanOptions system = scanOf("A.app");
    system.language = AppLanguage::system;
    ScanOptions quiet = scanOf("A.app");
    quiet.quiet = true;
    ScanOptions ci = scanOf("A.ipa");
    ci.format = ReportFormat::sarif;
    ci.output = "r.sarif";
    // "a=b.json" shows --report splits at the first '=' only and keeps the rest as the file name.
    ci.reports = {{ReportFormat::junit, "r.xml"}, {ReportFormat::json, "a=b.json"}};
    ci.failOn = Severity::warning;
    ci.maxScore = 40;
    ci.baseline = "old.json";
    ScanOptions project = scanOf("My App.xcodeproj");
    project.scheme = "App";
    project.buildLog = "logs/build.txt";
    project.verbose = true;
    ScanOptions pages = scanOf("A.ipa");
    pages.format = ReportFormat::xcode;
    pages.reports = {{ReportFormat::html, "r.html"}, {ReportFormat::markdown, "r.md"}};
    ScanOptions extended = scanOf("A.ipa");
    extended.extendedChecks = true;
    ScanOptions review = scanOf("A.ipa");
    review.reviewChecks = true;
    // Starts from review, so both flags in either order give the same options.
    ScanOptions both = review;
    both.extendedChecks = true;

    // "--" ends the options so "-weird.ipa" is taken as input, and "-" and "./-" are inputs too;
    // the later --fail-on replaces the earlier, and never yields the same options as giving none.
    const AcceptedCase cases[] = {
        {{"scan", "A.ipa", "--extended-checks"}, extended},
        {{"scan", "A.ipa", "--review-checks"}, review},
        {{"scan", "--review-checks", "--extended-checks", "A.ipa"}, both},
        {{"scan", "A.app"}, scanOf("A.app")},
        {{"scan", "--scheme", "Demo", "--format", "json", "--output", "out/report.json", "--language", "vi",
          "--quiet", "My App.ipa"},
         full},
        {{"scan", "My App.ipa", "--scheme=Demo", "--format=json", "--output=out/report.json", "--language=vi",
          "-q"},
         full},
        {{"scan", "--", "-weird.ipa"}, dashInput},
        {{"scan", "--language", "en", "A.app"}, english},
        {{"scan", "--language=system", "A.app"}, system},
        {{"scan", "A.app", "--quiet"}, quiet},
        {{"scan", "./-"}, scanOf("./-")},
        {{"scan", "-"}, scanOf("-")},
        {{"scan", "My App.xcodeproj", "--scheme", "App", "--build-log", "logs/build.txt", "--verbose"}, project},
        {{"scan", "--build-log=logs/build.txt", "-v", "--scheme=App", "My App.xcodeproj"}, project},
        {{"scan", "A.ipa", "--format=sarif", "--output", "r.sarif", "--report", "junit=r.xml", "--report=json=a=b.json",
          "--fail-on", "warning", "--max-score", "40", "--baseline", "old.json"},
         ci},
        {{"scan", "A.ipa", "--fail-on", "critical", "--fail-on", "never"}, scanOf("A.ipa")},
        {{"scan", "A.ipa", "--format", "xcode", "--report", "html=r.html", "--report=markdown=r.md"}, pages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // SCOPED_TRACE above prints the argument list with each failure, and a refused line shows
        // its UsageError message.
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<ScanOptions>(parsed))
            << (std::holds_alternative<UsageError>(parsed) ? std::get<UsageError>(parsed).message : "");
        EXPECT_EQ(std::get<ScanOptions>(parsed), c.expected);
    }
}

TEST(CliOptions, SchemesCommand)
{
    // The language stays std::nullopt when --language is absent, and "--" lets an input start with
    // a dash here as well.
    EXPECT_EQ(parseCommandLine({"schemes", "A.xcodeproj"}),
              (ParsedCommandLine{SchemesOptions{"A.xcodeproj", std::nullopt}}));
    EXPECT_EQ(parseCommandLine({"schemes", "--language=vi", "--", "-W.xcworkspace"}),
              (ParsedCommandLine{SchemesOptions{"-W.xcworkspace", AppLanguage::vi}}));
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parseCommandLine({"schemes", "--help"})));
}

TEST(CliOptions, HelpAndVersion)
{
    // Help is recognised as a command, as an option before it, and after an input, and in each
    // case it replaces the rest of the line.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"help"}, {"scan", "--help"}, {"scan", "A.app", "-h"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpRequest>(parseCommandLine(arguments)))
            << ::testing::PrintToString(arguments);
    }
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(parseCommandLine({"--version"})));
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    // Messages name the wrong option or value. --max-score takes plain decimals, so "1e2" and
    // "0101" are refused; paths are compared after normalising, so "x/./r.txt" clashes with
    // "x/r.txt", and "./r" with "r". The message names the later spelling, and schemes refuses
    // scan-only options such as --scheme and -q.
    const Case cases[] = {
        {{}, "missing command"},
        {{"check", "A.app"}, "unknown command 'check'"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"scan"}, "missing INPUT"},
        {{"scan", "A.app", "B.ipa"}, "more than one input"},
        {{"scan", "A.app", "--format", "xml"}, "invalid value 'xml' for '--format'"},
        {{"scan", "A.app", "--format"}, "option '--format' needs a value"},
        {{"scan", "A.app", "--language", "fr"}, "invalid value 'fr' for '--language'"},
        {{"scan", "A.app", "--scheme="}, "non-empty scheme"},
        {{"scan", "A.app", "--output", ""}, "needs a file path"},
        {{"scan", "A.app", "--quiet=yes"}, "takes no value"},
        {{"scan", "-x.ipa"}, "unknown option '-x.ipa'"},
        {{"scan", ""}, "must not be empty"},
        {{"scan", "A.xcodeproj", "--build-log="}, "'--build-log' needs a file path"},
        {{"scan", "A.xcodeproj", "--verbose=1"}, "takes no value"},
        {{"scan", "A.xcodeproj", "--output", "x/r.txt", "--build-log", "x/./r.txt"}, "name the same file"},
        {{"scan", "A.ipa", "--report", "sarif"}, "expected FORMAT=FILE"},
        {{"scan", "A.ipa", "--report", "pdf=r.pdf"}, "expected FORMAT=FILE"},
        {{"scan", "A.ipa", "--report", "sarif="}, "needs a file path after '='"},
        {{"scan", "A.ipa", "--report", "sarif=r", "--report", "junit=./r"}, "'--report' and '--report' both name ./r"},
        {{"scan", "A.ipa", "--output", "r", "--report", "junit=r"}, "'--output' and '--report' both name r"},
        {{"scan", "A.ipa", "--fail-on", "error"}, "invalid value 'error' for '--fail-on'"},
        {{"scan", "A.ipa", "--max-score", "1e2"}, "invalid value '1e2' for '--max-score'"},
        {{"scan", "A.ipa", "--max-score", "0101"}, "invalid value '0101' for '--max-score'"},
        {{"scan", "A.ipa", "--baseline="}, "'--baseline' needs a file path"},
        {{"schemes"}, "missing INPUT: the .xcodeproj or .xcworkspace"},
        {{"schemes", "A.xcodeproj", "--scheme", "X"}, "unknown option '--scheme'"},
        {{"schemes", "A.xcodeproj", "-q"}, "unknown option '-q'"},
        {{"schemes", "A.xcodeproj", "B.xcodeproj"}, "more than one input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        // ASSERT stops at the first accepted line, since std::get below would throw on any other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_NE(std::get<UsageError>(parsed).message.find(c.messagePart), std::string::npos)
            << std::get<UsageError>(parsed).message;
    }
}
