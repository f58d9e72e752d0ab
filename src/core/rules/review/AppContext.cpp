/*
 * Turns a korvane.toml project file into an AppContext and applies its [checks] overrides to scan
 * findings. parse checks each [app] key and [checks] entry and throws AppContextError, tagged with
 * the file name and TOML line, at the first bad one. read loads a file's bytes and hands them to
 * parse, and besideInput finds the project file next to the scanned input. apply drops and
 * re-ranks an issue list, and applyToReport does the same on a finished report, then sorts and
 * scores it again so its score and summary match the changed issues.
 */
#include "core/rules/review/AppContext.h"

#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"

#include <toml++/toml.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace korvane {

namespace fs = std::filesystem;

// Gives nullopt when no territories were given, so callers can tell "not told" from a list.
// Matching ignores case, so "cn", "Chn" or "all" give true, and an empty list gives false.
std::optional<bool> AppContext::availableInChina() const
{
    if (!territories) return std::nullopt;
    return std::any_of(territories->begin(), territories->end(), [](const std::string& t) {
        std::string upper = t;
        // The unsigned char cast keeps bytes above 127 from reaching toupper as negative values.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper == "CN" || upper == "CHN" || upper == "CHINA" || upper == "ALL";
    });
}

namespace AppContextFile {

namespace {

// Builds "name:line: what" from the region's first line, e.g. "korvane.toml:3: kids_category must
// be true or false". Because it is noreturn, callers can dereference a pointer right after the
// check that calls it.
[[noreturn]] void fail(const std::string& name, const toml::source_region& where, const std::string& what)
{
    throw AppContextError(name + ":" + std::to_string(where.begin.line) + ": " + what);
}


} // namespace

AppContext parse(std::string_view text, const std::string& name)
{
    toml::table root;
#if TOML_EXCEPTIONS
    // With exceptions enabled, toml++ throws parse_error. It is turned into AppContextError so
    // that callers catch one type either way.
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& error) {
        fail(name, error.source(), std::string(error.description()));
    }
#else
    // Without exceptions, the parse result holds either the table or the error, and the error goes
    // through the same fail path.
    toml::parse_result result = toml::parse(text, name);
    if (!result) fail(name, result.error().source(), std::string(result.error().description()));
    root = std::move(result).table();
#endif
    AppContext context;
    for (const auto& [section, node] : root) {
        const toml::table* table = node.as_table();
        // A top-level key that is not a table, such as x = 1, stops parsing here, and so does any
        // table other than app or checks.
        if (!table || (section.str() != "app" && section.str() != "checks")) {
            fail(name, node.source(), "unknown section '" + std::string(section.str()) + "' (expected [app] or [checks])");
        }
        for (const auto& [key, value] : *table) {
            const std::string k(key.str());
            if (section.str() == "checks") {
                const auto* word = value.as_string();
                // A value that is not a string is treated as empty text, so only string values can
                // match "off" or a severity name.
                const std::string v = word ? word->get() : std::string();
                if (v == "off") {
                    // Each key lands in exactly one branch, so one code is either dropped or
                    // re-ranked, never both.
                    context.disabledCodes.insert(k);
                } else if (const auto severity = severityFromRawValue(v)) {
                    context.severities[k] = *severity;
                } else {
                    fail(name, value.source(), "'" + k + "' must be \"off\", \"info\", \"warning\" or \"critical\"");
                }
            } else if (k == "kids_category") {
                const auto* flag = value.as_boolean();
                // fail does not return, so flag is non-null from here on.
                if (!flag) fail(name, value.source(), "kids_category must be true or false");
                context.kidsCategory = flag->get();
            } else if (k == "territories") {
                const auto* array = value.as_array();
                if (!array) fail(name, value.source(), "territories must be an array of strings");
                std::vector<std::string> list;
                for (const toml::node& element : *array) {
                    const auto* code = element.as_string();
                    // Every element must be a string. An empty array is accepted and gives an
                    // empty list, which availableInChina reports as false.
                    if (!code) fail(name, element.source(), "territories must be an array of strings");
                    list.push_back(code->get());
                }
                context.territories = std::move(list);
            } else if (k == "distribution") {
                const auto* word = value.as_string();
                if (word && word->get() == "app-store") context.distribution = AppContext::Distribution::appStore;
                else if (word && word->get() == "enterprise") context.distribution = AppContext::Distribution::enterprise;
                else fail(name, value.source(), "distribution must be \"app-store\" or \"enterprise\"");
            } else {
                // Any [app] key other than the three known ones is an error, so a misspelt key is
                // not silently ignored.
                fail(name, value.source(),
                     "unknown key '" + k + "' in [app] (expected kids_category, territories, distribution)");
            }
        }
    }
    return context;
}

AppContext read(const fs::path& file)
{
    // Binary mode keeps the bytes as written. The path string becomes parse's name, so errors name
    // the file.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw AppContextError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), file.string());
}

std::optional<fs::path> besideInput(const fs::path& input)
{
    // A trailing separator leaves an empty filename, which parent_path strips: "out/My.app/"
    // becomes "out/My.app". Both that input and "out/My.ipa" lead to "out/korvane.toml".
    fs::path folder = input.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::path candidate = folder.parent_path() / fileName;
    // The error_code overload makes a missing or unreadable candidate give nullopt instead of
    // throwing.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

void apply(const AppContext& context, std::vector<ScanIssue>& issues)
{
    // Issues without a code are never dropped or re-ranked.
    std::erase_if(issues, [&](const ScanIssue& issue) {
        return issue.issueCode && context.disabledCodes.contains(*issue.issueCode);
    });
    for (ScanIssue& issue : issues) {
        if (!issue.issueCode) continue;
        if (const auto it = context.severities.find(*issue.issueCode); it != context.severities.end()) {
            issue.severity = it->second;
        }
    }
}

void applyToReport(const AppContext& context, ScanReport& report)
{
    // With no [checks] entries, the report keeps its order, score and summary untouched.
    if (!context.changesFindings()) return;
    apply(context, report.issues);
    // A changed severity can move an issue, so the list is sorted again. Score and summary are
    // then recomputed so that dropped findings no longer count.
    RuleEngine::sortIssues(report.issues);
    const RiskScorer scorer;
    report.riskScore = scorer.score(report.issues);
    report.summary = scorer.summary(report.issues);
}

} // namespace AppContextFile

} // namespace korvane
