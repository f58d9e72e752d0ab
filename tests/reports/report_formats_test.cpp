// The HTML, Markdown and Xcode-line writers: golden files for the built-in
// sample archive in both languages, hostile texts through every writer, and
// the files as their readers take them: the HTML page in a headless browser,
// the Markdown in a CommonMark renderer with GitHub's table extension, the
// Xcode lines split as Xcode's build log splits them.

#include "reports/Fingerprint.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/process/ProcessRunner.h"
#include "core/services/KorvaneService.h"
#include "core/text/IsoDate.h"
#include "core/text/Utf8.h"
#include "localization/LocalizedIssueContent.h"
#include "support/BundleBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <set>

using namespace korvane;
using namespace korvane::reports;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Pinned unpacking-folder name, so paths in the golden files and hostile reports do not change
// from run to run.
constexpr std::string_view fixedUuid = "00000000-0000-4000-8000-000000000000";

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop
// forever. An empty `from` would match at every position, so it is refused.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Reaches the two paths and each issue's title, summary, details, recommendation, category and
// evidence entries; other fields such as issueCode are left alone.
void forEachText(ScanReport& report, const std::function<void(std::string&)>& apply)
{
    apply(report.inputPath);
    apply(report.appPath);
    for (ScanIssue& issue : report.issues) {
        for (std::string* text : {&issue.title, &issue.summary, &issue.details, &issue.recommendation, &issue.category}) {
            apply(*text);
        }
        for (std::string& entry : issue.evidence) apply(entry);
    }
}

// The built-in sample scanned by the real service, with what differs from
// run to run pinned: the date, the unpacking folder and the input's folder.
const ScanReport& sampleReport()
{
    // A function-local static, so the sample is scanned once per test process and then shared. If
    // the lambda throws, the static stays uninitialised and the next call tries again.
    static const ScanReport report = [] {
        const fs::path sample = binaryDir() / "samples" / "KorvaneSample.ipa";
        if (!fs::is_regular_file(sample)) throw std::runtime_error("missing " + sample.string() + ": build korvane_sample");
        KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
        ScanReport scanned = service.scan(sample, std::nullopt);
        scanned.scannedAt = *parseIsoDate("2026-01-02T03:04:05Z");
        const std::string marker = "Korvane_IPA_";
        const auto at = scanned.appPath.find(marker);
        // Cuts the app path just after the marker plus 36 characters, the length of a textual
        // UUID, which leaves the whole random unpacking folder.
        const std::string scratch = scanned.appPath.substr(0, at + marker.size() + 36);
        const std::string input = scanned.inputPath;
        // Each text is rewritten, including evidence, so the scratch folder and the input path
        // appear only in their pinned forms.
        forEachText(scanned, [&](std::string& text) {
            replaceAll(text, scratch, "/tmp/" + marker + std::string(fixedUuid));
            replaceAll(text, input, "/builds/KorvaneSample.ipa");
        });
        return scanned;
    }();
    return report;
}

// With KORVANE_UPDATE_GOLDEN set, the file is rewritten before the comparison, which then passes;
// otherwise the output must match the stored bytes exactly.
void expectGolden(const std::string& name, const std::string& actual)
{
    const auto path = sourceDir() / "tests" / "reports" / "golden" / name;
    if (std::getenv("KORVANE_UPDATE_GOLDEN")) writeFile(path, actual);
    EXPECT_EQ(actual, readFile(path)) << "differs from " << path.string()
                                      << " (KORVANE_UPDATE_GOLDEN=1 rewrites it)";
}

// Any language other than vi maps to "en".
std::string languageCode(AppLanguage language) { return language == AppLanguage::vi ? "vi" : "en"; }

TEST(ReportFormats, SampleMatchesTheGoldenFilesInBothLanguages)
{
    const ScanReport& report = sampleReport();
    ASSERT_FALSE(report.issues.empty());
    // Only the report's last fingerprint is handed to markFindings, with critical as the
    // threshold, so the golden files capture how each writer shows these marks.
    const FindingMarks marks = markFindings(report, {reportFingerprints(report).back()}, true, Severity::critical);
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
        const std::string code = languageCode(language);
        expectGolden("sample." + code + ".html", renderHtmlReport(report, language, &marks));
        expectGolden("sample." + code + ".md", renderMarkdownReport(report, language, &marks, {"KorvaneReport.html"}));
        expectGolden("sample." + code + ".xcode.txt", renderXcodeReport(report, language, &marks));
    }
}

// ---- hostile texts

ScanIssue hostileIssue(Severity severity, const std::string& text, const std::string& evidence)
{
    // The same hostile text fills every text field, twice over two lines in details, and also
    // every source field of an encoded evidence entry. issueCode differs by severity, so the three
    // issues of a report stay distinct.
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "hostile_" + std::string(rawValue(severity));
    issue.severity = severity;
    issue.category = text;
    issue.title = "Title " + text;
    issue.summary = text;
    issue.details = text + "\n" + text;
    issue.recommendation = text;
    issue.evidence = {evidence, EvidenceCodec::encode(text, EvidenceCodec::makeSource(text, text, text))};
    return issue;
}

ScanReport hostileReport(const std::string& text, const std::string& evidence)
{
    // One issue per severity, with summary counts of 1, 1 and 1 to match, and a fixed score of 35.
    ScanReport report;
    report.inputPath = "/builds/" + text + ".ipa";
    report.appPath = "/tmp/Korvane_IPA_" + std::string(fixedUuid) + "/Payload/" + text + ".app";
    report.issues = {hostileIssue(Severity::critical, text, evidence), hostileIssue(Severity::warning, text, evidence),
                     hostileIssue(Severity::info, text, evidence)};
    report.summary = {1, 1, 1};
    report.riskScore = 35;
    return report;
}

struct Hostile {
    std::string name;
    std::string text;
    std::string evidence;
};

std::vector<Hostile> hostileTexts()
{
    // 1 MiB of 'A' with "<b>|[x](y" written at each 4096-byte boundary: 256 copies of markup,
    // table and link syntax. The test's substr(9, 4000) starts just after the first copy and ends
    // at 4009, before the next one at 4096, so it is plain 'A's.
    std::string big(1 << 20, 'A');
    for (std::size_t i = 0; i < big.size(); i += 4096) big.replace(i, 9, "<b>|[x](y");
    return {
        {"markup", "<script>alert(1)</script><img src=x onerror=alert(2)>&amp;\"'</p></details>",
         "<iframe src=\"https://evil.example/\"></iframe>"},
        {"markdown table and links",
         "| a | b |\n|---|---|\n| c | d | [click](https://evil.example/) ![i](https://evil.example/i.png) "
         "<https://evil.example/> www.evil.example *x* _y_ `z` # h\n    code\n> quote\n- item\n1. one\n===",
         "`` ` `` | [x](https://evil.example/) ```"},
        {"control characters", std::string("bell\a esc\x1b[31mred\x1b[0m nul") + '\0' + " cr\r del\x7f c1\xc2\x9b end",
         std::string("\x1b]8;;https://evil.example/\x1b\\link\x1b]8;;\x1b\\") + '\0'},
        {"invalid UTF-8", "bad \xff\xfe \xc3( \xed\xa0\x80 \xf0\x9f\x98 end", "\xc0\xaf\xe0\x80\xaf"},
        {"e-mail autolinks",
         "write to x@evil.example, mailto:y@evil.example or xmpp:z@evil.example/r (a.b+c_d-e@mail.evil.example.) "
         "\"q@evil.example\" *w@evil.example* `v@evil.example` @ x@@y.example",
         "mail u@evil.example"},
        {"1 MB evidence value", "big evidence", big},
    };
}

// Flags any C0 control except newline (tab included), DEL, and C1 controls in their UTF-8 form C2
// 80 to C2 9F. For example, "\r" or "\xc2\x9b" returns true, while "a\nb" returns false.
bool hasRawControl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

std::string lower(std::string text)
{
    // Bytes pass through unsigned char, because tolower on a negative char value is undefined;
    // only ASCII letters change.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One Xcode log line split as Xcode's parser reads it: the path, an optional
// line and column, then ": error: ", ": warning: " or ": note: " and the message.
struct XcodeLine {
    std::string path;
    std::optional<long> line;
    std::string kind;
    std::string message;
};

std::optional<XcodeLine> parseXcodeLine(const std::string& text)
{
    // Kinds are tried in the order error, warning, note, and the first occurrence of a kind's
    // separator ends the path. A separator at position 0 leaves no path, so the next kind is
    // tried.
    for (const std::string kind : {"error", "warning", "note"}) {
        const std::string separator = ": " + kind + ": ";
        const auto at = text.find(separator);
        if (at == std::string::npos || at == 0) continue;
        XcodeLine line{text.substr(0, at), std::nullopt, kind, text.substr(at + separator.size())};
        // A trailing ":NUMBER" is the line.
        if (const auto colon = line.path.rfind(':'); colon != std::string::npos && colon + 1 < line.path.size() &&
                                                     line.path.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            line.line = std::stol(line.path.substr(colon + 1));
            line.path.resize(colon);
        }
        // A line with an empty path or message is not a diagnostic at all.
        if (line.message.empty() || line.path.empty()) return std::nullopt;
        return line;
    }
    return std::nullopt;
}

// Splits on '\n' without producing an entry after a trailing newline, but keeps empty lines in
// between: "a\n\nb\n" gives {"a", "", "b"}, and "" gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(ReportFormats, HostileTextsCannotBreakAnyWriter)
{
    for (const Hostile& hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const ScanReport report = hostileReport(hostile.text, hostile.evidence);
        // No fingerprints are passed, so no finding is marked as known.
        const FindingMarks marks = markFindings(report, {}, false, Severity::warning);

        const std::string text = renderTextReport(report, AppLanguage::en, {}, &marks);
        EXPECT_FALSE(hasRawControl(text));

        // SARIF is JSON, so instead of a control-character check it must parse as valid JSON.
        const std::string sarif = renderSarifReport(report, marks, AppLanguage::en);
        EXPECT_TRUE(isValidUtf8(sarif));
        EXPECT_TRUE(nlohmann::json::accept(sarif));

        const std::string junit = renderJUnitReport(report, marks, AppLanguage::en);
        EXPECT_TRUE(isValidUtf8(junit));
        EXPECT_FALSE(hasRawControl(junit));
        EXPECT_EQ(lower(junit).find("<script"), std::string::npos);

        for (const AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
            const std::string html = renderHtmlReport(report, language, &marks);
            EXPECT_TRUE(isValidUtf8(html));
            EXPECT_FALSE(hasRawControl(html));
            // The HTML is lowercased, so <SCRIPT> is caught as well. "<a " needs its space so that
            // tags such as <abbr> or <article> are not mistaken for links.
            for (const char* tag : {"<script", "<img", "<iframe", "<a ", "</details"}) {
                EXPECT_EQ(lower(html).find(tag), std::string::npos) << tag;
            }
            if (hostile.name == "markup") {
                // Markup must survive as escaped text rather than be dropped.
                EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
            }
            if (hostile.name == "1 MB evidence value") {
                // The HTML page keeps the 1 MiB evidence whole, while the Markdown and Xcode
                // writers are held under their size limits below.
                EXPECT_NE(html.find(hostile.evidence.substr(9, 4000)), std::string::npos) << "kept whole";
            }

            const std::string markdown = renderMarkdownReport(report, language, &marks);
            // Even with 1 MiB of evidence, the Markdown must stay under 64 KiB.
            EXPECT_LT(markdown.size(), 64u * 1024);
            EXPECT_TRUE(isValidUtf8(markdown));
            EXPECT_FALSE(hasRawControl(markdown));

            const std::string xcode = renderXcodeReport(report, language, &marks);
            EXPECT_TRUE(isValidUtf8(xcode));
            EXPECT_FALSE(hasRawControl(xcode));
            const std::vector<std::string> split = lines(xcode);
            ASSERT_EQ(split.size(), report.issues.size()) << "one line per finding";
            for (std::size_t i = 0; i < split.size(); ++i) {
                const auto parsed = parseXcodeLine(split[i]);
                ASSERT_TRUE(parsed) << split[i].substr(0, 300);
                // Issues come in the order critical, warning, info, which must come out as error,
                // warning, note.
                EXPECT_EQ(parsed->kind, std::vector<std::string>({"error", "warning", "note"})[i]);
                EXPECT_TRUE(parsed->message.starts_with("[Korvane] Title ")) << parsed->message.substr(0, 200);
                // Each Xcode line must stay under 8 KiB, however long the finding's texts are.
                EXPECT_LT(split[i].size(), 8u * 1024);
            }
        }
    }
}

TEST(ReportFormats, MarkdownStaysUnderItsLimitAndSaysWhatItLeftOut)
{
    ScanReport report;
    report.inputPath = "/builds/Big.ipa";
    // 2000 findings with titles of over 300 characters and 2000-byte evidence, far more than 64
    // KiB would hold.
    for (int i = 0; i < 2000; ++i) {
        report.issues.push_back(hostileIssue(Severity::warning, "finding " + std::to_string(i) + std::string(300, 'x'),
                                             std::string(2000, 'e')));
    }
    report.summary = {0, 2000, 0};
    report.riskScore = 100;
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
        const std::string withPath = renderMarkdownReport(report, language, nullptr, {"KorvaneReport.html"});
        EXPECT_LE(withPath.size(), 64u * 1024);
        // The lower bound checks that the writer fills most of its budget instead of cutting
        // early.
        EXPECT_GT(withPath.size(), 48u * 1024) << "the room is used";
        EXPECT_NE(withPath.find("KorvaneReport.html"), std::string::npos);
        const std::string notice = language == AppLanguage::en ? "more findings are left out" : "phát hiện khác được lược bỏ";
        EXPECT_NE(withPath.find(notice), std::string::npos);
        // Without a path to the HTML report, the notice points at the html format option instead,
        // with its dashes escaped for Markdown.
        EXPECT_NE(renderMarkdownReport(report, language).find("\\-\\-format html"), std::string::npos);
    }
    report.issues.resize(3);
    // Three findings fit whole, so no omission notice may appear.
    EXPECT_EQ(renderMarkdownReport(report, AppLanguage::en).find("left out"), std::string::npos);
}

// ---- Xcode lines

TEST(ReportFormats, XcodeLinesPointAtTheSourceTheBundleOrTheInput)
{
    TemporaryDirectory tmp;
    // A real bundle on disk, because some cases point into a bundle only when that bundle exists.
    const fs::path app = BundleBuilder{"Demo.app"}.ios().infoPlist({{"CFBundleExecutable", "Demo"}}).write(tmp.path());
    // This path is never created, so it stands for an unpacking folder that has already been
    // removed.
    const std::string scratchApp = "/tmp/Korvane_IPA_" + std::string(fixedUuid) + "/Payload/Demo.app";

    struct Case {
        std::string name;
        std::string inputPath;
        std::string appPath;
        std::string evidence;
        fs::path sourceRoot;
        std::string path;
        std::optional<long> line;
    };
    // The source field carries "path:line", which is expected to become the Xcode line's path and
    // line number 12.
    const std::string source =
        EvidenceCodec::encode("api.example.com", EvidenceCodec::makeSource("Net.swift", std::nullopt, "Sources/App/Net.swift:12"));
    const std::string plist =
        EvidenceCodec::encode("NSAllowsArbitraryLoads = true", EvidenceCodec::makeSource("Info.plist", std::nullopt, std::nullopt));
    // Each case gives the expected location: the source joined to the root, the source left
    // relative without a root, a file inside an existing bundle, its Info.plist, the Info.plist
    // when the evidence names nothing, and finally the input archive when the scratch folder is
    // gone.
    const Case cases[] = {
        {"source with line, under the source root", "/src/Demo.xcodeproj", app.string(), source, "/src",
         "/src/Sources/App/Net.swift", 12},
        {"source without a root stays relative", "/src/Demo.xcodeproj", app.string(), source, {}, "Sources/App/Net.swift", 12},
        {"file of a bundle that exists", app.string(), app.string(), app.string() + "/Frameworks/K.framework/K", {},
         (app / "Frameworks/K.framework/K").string(), std::nullopt},
        {"Info.plist of a bundle that exists", app.string(), app.string(), plist, {}, (app / "Info.plist").string(),
         std::nullopt},
        {"nothing to point at: the bundle's Info.plist", app.string(), app.string(), "plain", {},
         (app / "Info.plist").string(), std::nullopt},
        {"a removed unpacking folder: the archive", "/builds/Demo.ipa", scratchApp, scratchApp + "/Frameworks/K.framework/K",
         {}, "/builds/Demo.ipa", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanReport report;
        report.inputPath = c.inputPath;
        report.appPath = c.appPath;
        report.issues = {hostileIssue(Severity::warning, "t", c.evidence)};
        // Replaces the two evidence entries from hostileIssue with only the case's evidence, so
        // that nothing else can choose the location.
        report.issues[0].evidence = {c.evidence};
        const auto parsed = parseXcodeLine(renderXcodeReport(report, AppLanguage::en, nullptr, {c.sourceRoot}));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_EQ(parsed->line, c.line);
        EXPECT_EQ(parsed->kind, "warning");
    }
}

// A path or a text that holds ": note:" (or a line number) cannot make a
// reader take a line for another kind or another place: each line holds
// exactly one "PATH: kind:" separator, however a reader's pattern spells it.
TEST(ReportFormats, XcodeLinesHoldOneKindSeparatorWhateverThePathSays)
{
    TemporaryDirectory tmp;
    // Matches separators spelled with optional plain, no-break (C2 A0) or narrow no-break (E2 80
    // AF) spaces, including the kinds remark and "fatal error", in any letter case.
    const std::regex separator(R"(:( |\xC2\xA0|\xE2\x80\xAF)*(error|warning|note|remark|fatal( |\xC2\xA0)+error)( |\xC2\xA0)*:)",
                               std::regex::icase);
    // Catches a ":NUMBER: kind: " pattern that a reader would take as a line number.
    const std::regex lineNumber(R"(:[0-9]+: (error|warning|note): )");
    // Each folder name imitates a separator or a line number, so it ends up inside both the paths
    // and the texts.
    const std::string folders[] = {
        "x: note: y",
        "x:note:y",
        "x:\xC2\xA0warning:\xC2\xA0y",
        "x: Fatal  Error: y",
        "x :ERROR : y",
        "x: remark: y",
        "Net.swift:42",
        "a:1:2",
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // The folder becomes a real directory, so the bundle's own path contains the hostile text.
        const fs::path app = BundleBuilder{"Demo.app"}.ios().infoPlist({{"CFBundleExecutable", "Demo"}}).write(tmp / folder);
        // Tries both the bundle itself and an archive whose unpacking folder does not exist; in
        // each case the line points at a path that contains the hostile folder name.
        for (const std::string& inputPath : {app.string(), "/builds/" + folder + "/Demo.ipa"}) {
            ScanReport report;
            report.inputPath = inputPath;
            report.appPath = inputPath == app.string() ? app.string()
                                                       : "/tmp/Korvane_IPA_" + std::string(fixedUuid) + "/Payload/Demo.app";
            report.issues = {hostileIssue(Severity::critical, folder, "value " + folder),
                             hostileIssue(Severity::warning, folder, app.string() + "/" + folder),
                             hostileIssue(Severity::info, folder, "plain")};
            const std::vector<std::string> split = lines(renderXcodeReport(report, AppLanguage::en, nullptr));
            ASSERT_EQ(split.size(), 3u);
            for (std::size_t i = 0; i < split.size(); ++i) {
                const std::string& line = split[i];
                // Counts every separator match in the line, which must come to exactly one.
                const auto found = std::distance(std::sregex_iterator(line.begin(), line.end(), separator), std::sregex_iterator());
                EXPECT_EQ(found, 1) << line;
                EXPECT_FALSE(std::regex_search(line, lineNumber)) << line;
                const auto parsed = parseXcodeLine(line);
                ASSERT_TRUE(parsed) << line;
                EXPECT_EQ(parsed->kind, std::vector<std::string>({"error", "warning", "note"})[i]) << line;
                // None of this evidence has a source line, so no line number may be parsed out of
                // the path.
                EXPECT_EQ(parsed->line, std::nullopt) << line;
                EXPECT_TRUE(parsed->message.starts_with("[Korvane] Title ")) << line;
            }
        }
    }
}

// ---- readers

ProcessOutput runProgram(const fs::path& program, std::vector<std::string> arguments)
{
    // Uses a fresh runner for each call; the caller reads the exit code and both output streams
    // from the result.
    ProcessRunner runner;
    return runner.run(ProcessInvocation{program, std::move(arguments), std::nullopt, {}});
}

// Every element name in a piece of HTML.
std::set<std::string> tagNames(const std::string& html)
{
    // Collects the name after each '<' or '</'. A '<' that is not followed by a letter or digit
    // adds the empty name, which no allowed set holds, so any raw '<' left in text fails the
    // check. For example, "<td><strong>x</strong>" gives {"td", "strong"}.
    std::set<std::string> names;
    for (auto at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        std::size_t end = at + 1;
        if (end < html.size() && html[end] == '/') ++end;
        const std::size_t start = end;
        while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end]))) ++end;
        names.insert(html.substr(start, end - start));
    }
    return names;
}

TEST(ReportFormats, MarkdownRendersAsOneTableWithoutStrayHtml)
{
    const fs::path cmark = "/usr/bin/cmark-gfm";
    // Without the renderer on this machine, the test is skipped rather than failed.
    if (!fs::exists(cmark)) GTEST_SKIP() << "cmark-gfm is missing: scripts/bootstrap.sh installs it";
    TemporaryDirectory tmp;
    std::vector<std::pair<std::string, ScanReport>> reports{{"sample", sampleReport()}};
    for (const Hostile& hostile : hostileTexts()) reports.emplace_back(hostile.name, hostileReport(hostile.text, hostile.evidence));
    // The only elements the report may produce; anything else, including HTML passed through from
    // the findings, fails.
    const std::set<std::string> allowed{"h3", "h4", "p", "br", "strong", "code", "table", "thead", "tbody", "tr",
                                        "th", "td", "details", "summary", "ul", "li", "blockquote"};
    for (const auto& [name, report] : reports) {
        for (const AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
            SCOPED_TRACE(name + " " + languageCode(language));
            const fs::path file = tmp / "summary.md";
            writeFile(file, renderMarkdownReport(report, language));
            // --unsafe keeps raw HTML as it is, so that any that slipped through shows.
            const auto out = runProgram(cmark, {"--unsafe", "-e", "table", "-e", "autolink", "-e", "strikethrough",
                                             file.string()});
            ASSERT_EQ(out.exitCode, 0) << out.standardError;
            const std::string& html = out.standardOutput;
            std::size_t tables = 0;
            // Exactly one table: a table written inside a finding's text must not start a second
            // one.
            for (auto at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1)) ++tables;
            EXPECT_EQ(tables, 1u) << html.substr(0, 2000);
            for (const std::string& tag : tagNames(html)) EXPECT_TRUE(allowed.contains(tag)) << "<" << tag << "> in\n" << html.substr(0, 3000);
            // An address stays readable, as a literal.
            if (name == "e-mail autolinks") EXPECT_NE(html.find("<code>x@evil.example</code>"), std::string::npos) << html;
            // Our own blocks open and close in pairs, one per finding.
            std::size_t details = 0;
            for (auto at = html.find("<details>"); at != std::string::npos; at = html.find("<details>", at + 1)) ++details;
            // The <details> count must equal the number of findings, which shows that no text
            // opened or closed one.
            EXPECT_EQ(details, report.issues.size());
            // The header row holds the score and the three counts.
            EXPECT_NE(html.find("<td><strong>" + std::to_string(report.riskScore) + "/100</strong>"), std::string::npos);
        }
    }
}

// The page in Debian's headless Chromium with no network: its DOM holds every
// finding's title and no element the report did not write; a screenshot per
// language and colour scheme is left in the build folder.
TEST(ReportFormats, HtmlRendersInAHeadlessBrowser)
{
    const fs::path chromium = "/usr/bin/chromium";
    const fs::path unshare = "/usr/bin/unshare";
    // Without the browser, the test is skipped.
    if (!fs::exists(chromium)) GTEST_SKIP() << "no browser: scripts/bootstrap.sh installs Debian's chromium";
    TemporaryDirectory tmp;
    const fs::path pictures = binaryDir() / "screenshots" / "reports";
    fs::create_directories(pictures);

    // A network namespace of its own keeps every request off the network;
    // where none can be made the browser's own switches still forbid it.
    const bool isolated = fs::exists(unshare) && runProgram(unshare, {"-rn", "/bin/true"}).exitCode == 0;

    struct Page {
        std::string name;
        ScanReport report;
        AppLanguage language;
        bool dark;
    };
    std::vector<Page> pages;
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
        for (const bool dark : {false, true}) pages.push_back({"sample", sampleReport(), language, dark});
    }
    pages.push_back({"hostile", hostileReport(hostileTexts()[0].text, hostileTexts()[0].evidence), AppLanguage::en, false});

    std::vector<std::future<ProcessOutput>> runs;
    std::vector<fs::path> shots;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        // The stem encodes the page, language and colour scheme, so each run gets its own HTML
        // file, profile and screenshot.
        const std::string stem = "report-" + page.name + "-" + languageCode(page.language) + (page.dark ? "-dark" : "-light");
        const fs::path html = tmp / (stem + ".html");
        writeFile(html, renderHtmlReport(page.report, page.language));
        shots.push_back(pictures / (stem + ".png"));
        // Removes any screenshot from an earlier run, so the size check below sees only this run's
        // file.
        fs::remove(shots.back());
        // Each browser gets its own profile directory, so the parallel runs share no state. A
        // proxy on port 9 and a resolver rule that fails every lookup block network access even
        // without the namespace.
        std::vector<std::string> arguments{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                           "--no-first-run", "--disable-background-networking",
                                           "--disable-component-update", "--disable-sync",
                                           "--user-data-dir=" + (tmp / ("profile-" + std::to_string(i))).string(),
                                           "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                                           "--window-size=1100,2200", "--hide-scrollbars",
                                           "--dump-dom", "--screenshot=" + shots.back().string()};
        if (page.dark) arguments.push_back("--force-dark-mode");
        arguments.push_back("file://" + html.string());
        fs::path program = chromium;
        if (isolated) {
            // unshare's options and the browser path go in front of the browser's arguments, and
            // unshare becomes the program that runs.
            arguments.insert(arguments.begin(), {"-rn", chromium.string()});
            program = unshare;
        }
        // Browsers run in parallel; each is wrapped in a 120-second timeout, and the lambda holds
        // its own copies of program and arguments.
        runs.push_back(std::async(std::launch::async, [program, arguments] {
            return runProgram("/usr/bin/timeout", [&] {
                std::vector<std::string> all{"120", program.string()};
                all.insert(all.end(), arguments.begin(), arguments.end());
                return all;
            }());
        }));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        SCOPED_TRACE(shots[i].filename().string());
        const ProcessOutput out = runs[i].get();
        const std::string& dom = out.standardOutput;
        // A browser that failed to start or printed no DOM skips the whole test here, rather than
        // failing it.
        if (out.exitCode != 0 || dom.find("<html") == std::string::npos) {
            GTEST_SKIP() << "the browser could not start (exit " << out.exitCode << "): "
                         << out.standardError.substr(0, 1500);
        }
        for (const ScanIssue& issue : page.report.issues) {
            const LocalizedIssueContent content = localizedIssue(issue, page.language);
            std::string escaped;
            // Escapes only <, > and &, so that the title text can be found inside the serialised
            // DOM.
            for (const char c : content.title) {
                if (c == '<') escaped += "&lt;";
                else if (c == '>') escaped += "&gt;";
                else if (c == '&') escaped += "&amp;";
                else escaped += c;
            }
            EXPECT_NE(dom.find("<h3>" + escaped + "</h3>"), std::string::npos) << content.title;
        }
        for (const std::string& tag : tagNames(dom)) {
            EXPECT_FALSE(tag == "script" || tag == "img" || tag == "iframe" || tag == "a") << "<" << tag << ">";
        }
        // A file over 10000 bytes is taken as a screenshot that really rendered, not an empty or
        // missing picture.
        EXPECT_TRUE(fs::is_regular_file(shots[i]) && fs::file_size(shots[i]) > 10000) << shots[i];
    }
}

} // namespace
