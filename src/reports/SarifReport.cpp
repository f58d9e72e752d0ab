#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/Utf8.h"
#include "localization/LocalizedIssueContent.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif
#ifndef KORVANE_README_URL
#define KORVANE_README_URL "https://korvane.invalid/README.md"
#endif

namespace korvane::reports {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view bundleBase = "BUNDLE";
constexpr std::string_view sourceBase = "%SRCROOT%";

std::string_view sarifLevel(Severity severity)
{
    switch (severity) {
    case Severity::critical: return "error";
    case Severity::warning: return "warning";
    case Severity::info: return "note";
    }
    return "note";
}

// A relative URI reference: unreserved characters and "/" as they are,
// everything else percent-encoded byte by byte.
std::string uriReference(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

struct Location {
    std::string_view base;
    std::string path;
    std::optional<std::int64_t> line;
};

// "Sources/App/Net.swift:12" as a project's own source with its line.
std::optional<Location> projectSource(const SourceMeta& meta)
{
    if (!meta.note || !meta.file) return std::nullopt;
    const std::string& note = *meta.note;
    const auto colon = note.rfind(':');
    if (colon == std::string::npos || colon == 0 || note.front() == '/' || colon + 1 >= note.size()) return std::nullopt;
    const std::string number = note.substr(colon + 1);
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string path = note.substr(0, colon);
    if (std::filesystem::path(path).filename().string() != *meta.file) return std::nullopt;
    const std::int64_t line = std::stoll(number);
    return Location{sourceBase, path, line > 0 ? std::optional<std::int64_t>(line) : std::nullopt};
}

std::string infoPlistInBundle(const ScanReport& report)
{
    std::error_code ec;
    if (!report.appPath.empty() && std::filesystem::is_directory(std::filesystem::path(report.appPath) / "Contents", ec)) {
        return "Contents/Info.plist";
    }
    return "Info.plist";
}

std::optional<Location> evidenceLocation(const ParsedEvidence& entry, const ScanReport& report,
                                         const ReportPaths::BundleLocation& bundle)
{
    if (auto source = projectSource(entry.meta)) return source;
    for (const std::optional<std::string>& text : {entry.meta.note, std::optional<std::string>(entry.value)}) {
        if (!text) continue;
        const auto match = ReportPaths::findPath(*text, bundle);
        if (match && match->inBundle && match->insideBundle != ".") {
            return Location{bundleBase, match->insideBundle, std::nullopt};
        }
    }
    if (entry.meta.file && *entry.meta.file == "Info.plist" && !report.appPath.empty()) {
        return Location{bundleBase, infoPlistInBundle(report), std::nullopt};
    }
    return std::nullopt;
}

Json locationJson(const Location& location, const std::string& message)
{
    Json physical = {{"artifactLocation", {{"uri", uriReference(location.path)}, {"uriBaseId", location.base}}}};
    if (location.line) physical["region"] = {{"startLine", *location.line}};
    Json json = {{"physicalLocation", physical}};
    if (!message.empty()) json["message"] = {{"text", message}};
    return json;
}

} // namespace

std::string renderSarifReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);

    Json rules = Json::array();
    std::map<std::string, std::size_t> ruleIndex;
    Json results = Json::array();
    for (std::size_t i = 0; i < report.issues.size(); ++i) {
        const ScanIssue& issue = report.issues[i];
        const LocalizedIssueContent content = localizedIssue(issue, language);
        // A finding without a code (from an older report) is its own rule,
        // named by its title, as in the JUnit report.
        const std::string ruleId = issue.issueCode.value_or(issue.title);
        auto [rule, added] = ruleIndex.try_emplace(ruleId, rules.size());
        if (added) {
            rules.push_back({{"id", ruleId},
                             {"shortDescription", {{"text", content.title}}},
                             {"fullDescription", {{"text", content.details}}},
                             {"help", {{"text", content.recommendation}}},
                             {"defaultConfiguration", {{"level", sarifLevel(issue.severity)}}},
                             {"properties", {{"tags", Json::array({content.category})}}}});
        }

        Json locations = Json::array();
        for (const ParsedEvidence& entry : parsedEvidence(issue)) {
            if (const auto location = evidenceLocation(entry, report, bundle)) {
                locations.push_back(locationJson(*location, ReportPaths::readable(entry.value, bundle)));
            }
        }
        if (locations.empty()) {
            // Every result is placed somewhere: the bundle's Info.plist, or
            // the input when there is no bundle.
            if (!report.appPath.empty()) {
                locations.push_back(locationJson({bundleBase, infoPlistInBundle(report), std::nullopt}, {}));
            } else {
                const std::string input = std::filesystem::path(report.inputPath).filename().string();
                locations.push_back(locationJson({sourceBase, input, std::nullopt}, {}));
            }
        }

        Json result = {{"ruleId", ruleId},
                       {"ruleIndex", rule->second},
                       {"level", sarifLevel(issue.severity)},
                       {"message", {{"text", content.title + ": " + content.summary}}},
                       {"locations", locations},
                       {"partialFingerprints", {{"korvaneFindingHash/v1", marks.fingerprints.at(i)}}}};
        if (marks.hasBaseline) {
            result["baselineState"] = marks.isBaselined(i) ? "unchanged" : "new";
            if (marks.isBaselined(i)) result["properties"] = {{"baselined", true}};
        }
        results.push_back(std::move(result));
    }

    Json run = {{"tool",
                 {{"driver",
                   {{"name", "Korvane"},
                    {"version", KORVANE_VERSION},
                    {"informationUri", KORVANE_README_URL},
                    {"rules", rules}}}}},
                {"results", results},
                {"properties", {{"riskScore", report.riskScore}}}};
    const Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs", Json::array({run})}};
    // Text read from a scanned file may hold bytes that are not UTF-8.
    return log.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace korvane::reports
