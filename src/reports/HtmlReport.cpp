#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/IsoDate.h"
#include "core/text/Utf8.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"
#include "localization/RiskGuidance.h"

#include <array>
#include <filesystem>
#include <string_view>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

namespace korvane::reports {

namespace {

// Text safe inside an element or a quoted attribute: valid UTF-8, control
// characters as visible escapes, the five markup characters as references.
std::string html(std::string_view text)
{
    const std::string visible = visibleText(lenientUtf8(std::string(text)), true);
    std::string out;
    out.reserve(visible.size() + visible.size() / 8);
    for (const char c : visible) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string_view severityClass(Severity severity) { return rawValue(severity); }

std::string_view scoreClass(ScoreColor colour)
{
    switch (colour) {
    case ScoreColor::green: return "green";
    case ScoreColor::yellow: return "yellow";
    case ScoreColor::orange: return "orange";
    case ScoreColor::red: return "red";
    }
    return "green";
}

std::string_view severityKey(Severity severity)
{
    switch (severity) {
    case Severity::critical: return "severity.critical";
    case Severity::warning: return "severity.warning";
    case Severity::info: return "severity.info";
    }
    return "severity.info";
}

std::string_view groupKey(Severity severity)
{
    switch (severity) {
    case Severity::critical: return "issues.filter.critical";
    case Severity::warning: return "issues.filter.warning";
    case Severity::info: return "issues.filter.info";
    }
    return "issues.filter.info";
}

// The page's only styles. Colours are variables so that the dark scheme and
// print change them in one place; severity colours as in the desktop app.
constexpr std::string_view styleSheet = R"css(
:root { color-scheme: light dark;
  --bg: #f6f7f9; --card: #ffffff; --text: #1b1f24; --muted: #5b6470; --line: #d9dde3; --code: #eef0f3;
  --critical: #c62828; --warning: #d9730d; --info: #1e6fd9; --green: #2e7d32; --yellow: #a68a00; --orange: #d9730d; --red: #c62828; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #14161c; --card: #1e2129; --text: #e8eaee; --muted: #a0a7b2; --line: #343a46; --code: #2a2e38;
    --critical: #ff6b6b; --warning: #ffa94d; --info: #6ea8ff; --green: #69db7c; --yellow: #ffd43b; --orange: #ffa94d; --red: #ff6b6b; } }
* { box-sizing: border-box; }
body { margin: 0; padding: 24px; background: var(--bg); color: var(--text);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; }
main, header.page, footer { max-width: 980px; margin: 0 auto; }
h1 { font-size: 1.5em; margin: 0 0 4px; }
h2 { font-size: 1.2em; margin: 24px 0 8px; }
h3 { font-size: 1.05em; margin: 0; display: inline; }
h4 { font-size: .85em; text-transform: uppercase; letter-spacing: .04em; color: var(--muted); margin: 12px 0 2px; }
p { margin: 4px 0; }
.meta { color: var(--muted); overflow-wrap: anywhere; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 16px 20px; margin: 12px 0; }
.score { display: flex; gap: 24px; align-items: flex-start; flex-wrap: wrap; }
.score-value { font-size: 2.6em; font-weight: 700; line-height: 1; }
.score-value small { font-size: .4em; color: var(--muted); font-weight: 400; }
.verdict { display: inline-block; margin-top: 8px; padding: 2px 12px; border-radius: 999px; border: 1px solid currentColor; font-weight: 600; }
.green { color: var(--green); } .yellow { color: var(--yellow); } .orange { color: var(--orange); } .red { color: var(--red); }
.guidance { flex: 1; min-width: 260px; }
.guidance ul { margin: 6px 0 0; padding-left: 20px; }
.counts { display: flex; gap: 12px; flex-wrap: wrap; }
.count { padding: 4px 14px; border-radius: 999px; border: 1px solid currentColor; font-weight: 600; }
.count.critical, .badge.critical { color: var(--critical); }
.count.warning, .badge.warning { color: var(--warning); }
.count.info, .badge.info { color: var(--info); }
.finding { border-left: 5px solid var(--info); }
.finding.critical { border-left-color: var(--critical); }
.finding.warning { border-left-color: var(--warning); }
.badge { display: inline-block; font-size: .75em; font-weight: 700; padding: 1px 10px; border-radius: 999px; border: 1px solid currentColor; margin-right: 6px; }
.category { color: var(--muted); margin-right: 6px; }
.baselined { font-size: .8em; color: var(--muted); border: 1px dashed var(--muted); border-radius: 999px; padding: 0 8px; margin-left: 6px; }
.text { white-space: pre-wrap; overflow-wrap: anywhere; }
.evidence { list-style: none; padding: 0; margin: 4px 0 0; }
.evidence li { margin: 4px 0; }
code { display: block; background: var(--code); border-radius: 6px; padding: 4px 8px; white-space: pre-wrap; overflow-wrap: anywhere;
  font: 13px/1.4 ui-monospace, "SF Mono", "DejaVu Sans Mono", monospace; max-height: 24em; overflow: auto; }
.source { color: var(--muted); font-size: .85em; overflow-wrap: anywhere; }
footer { color: var(--muted); font-size: .85em; margin-top: 24px; }
@media print {
  :root { --bg: #fff; --card: #fff; --text: #000; --muted: #444; --line: #999; --code: #f2f2f2; }
  body { padding: 0; font-size: 11pt; }
  .card { break-inside: avoid; border-radius: 0; }
  .finding { break-inside: auto; }
  h2 { break-after: avoid; }
  code { max-height: none; overflow: visible; }
}
)css";

} // namespace

std::string renderHtmlReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);
    const auto t = [&](std::string_view key) { return html(L10n::text(key, language)); };
    const std::string lang = isVietnamese(language) ? "vi" : "en";
    const std::string inputName = std::filesystem::path(report.inputPath).filename().string();

    std::string out;
    out.reserve(16 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"" + lang + "\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may be fetched or run, whatever the page holds.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "img-src data:; base-uri 'none'; form-action 'none'\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    out += "<meta name=\"generator\" content=\"Korvane " KORVANE_VERSION "\">\n";
    out += "<title>" + t("report.title") + (inputName.empty() ? "" : " · " + html(inputName)) + "</title>\n";
    out += "<style>";
    out += styleSheet;
    out += "</style>\n</head>\n<body>\n";

    out += "<header class=\"page\">\n<h1>" + t("app.name") + " · " + t("dashboard.title") + "</h1>\n";
    out += "<p class=\"meta\">" + html(L10n::format("cli.input", language, report.inputPath)) + "</p>\n";
    out += "<p class=\"meta\">" + html(L10n::format("cli.scanned_at", language, formatIsoDate(report.scannedAt))) +
           "</p>\n</header>\n<main>\n";

    // Score, verdict and guidance, as on the desktop app's risk card.
    const RiskGuidance guidance = riskGuidance(report.riskScore);
    out += "<section class=\"card score\" aria-label=\"" + t("risk.title") + "\">\n<div>\n";
    out += "<div class=\"meta\">" + t("risk.title") + "</div>\n";
    const std::string_view colour = guidance.verdict ? scoreClass(guidance.verdict->color) : "green";
    out += "<div class=\"score-value " + std::string(colour) + "\">" + std::to_string(report.riskScore) +
           "<small>/100</small></div>\n";
    if (guidance.verdict) {
        out += "<div class=\"verdict " + std::string(colour) + "\">" + t(guidance.verdict->labelKey) + "</div>\n";
    }
    out += "</div>\n<div class=\"guidance\">\n<h2 style=\"margin-top:0\">" + t(guidance.readinessTitleKey) + "</h2>\n";
    out += "<p>" + t(guidance.readinessMessageKey) + "</p>\n<ul>\n";
    for (const auto key : guidance.actionItemKeys) out += "<li>" + t(key) + "</li>\n";
    out += "</ul>\n</div>\n</section>\n";

    out += "<section class=\"card\">\n<div class=\"meta\">" + t("risk.summary") + "</div>\n<div class=\"counts\">\n";
    out += "<span class=\"count critical\">" +
           html(L10n::format("risk.critical", language, std::to_string(report.summary.criticalCount))) + "</span>\n";
    out += "<span class=\"count warning\">" +
           html(L10n::format("risk.warning", language, std::to_string(report.summary.warningCount))) + "</span>\n";
    out += "<span class=\"count info\">" +
           html(L10n::format("risk.info", language, std::to_string(report.summary.infoCount))) + "</span>\n";
    out += "</div>\n</section>\n";

    if (report.issues.empty()) {
        out += "<section class=\"card\">\n<h2>" + t("issues.empty.title") + "</h2>\n<p>" + t("issues.empty.subtitle") +
               "</p>\n</section>\n";
    }

    constexpr std::array severities{Severity::critical, Severity::warning, Severity::info};
    for (const Severity severity : severities) {
        std::size_t inGroup = 0;
        for (const ScanIssue& issue : report.issues) inGroup += issue.severity == severity ? 1 : 0;
        if (inGroup == 0) continue;
        const std::string cls(severityClass(severity));
        out += "<section class=\"group " + cls + "\">\n<h2>" + t(groupKey(severity)) + " (" +
               std::to_string(inGroup) + ")</h2>\n";
        for (std::size_t i = 0; i < report.issues.size(); ++i) {
            const ScanIssue& issue = report.issues[i];
            if (issue.severity != severity) continue;
            const LocalizedIssueContent content = localizedIssue(issue, language);
            out += "<article class=\"card finding " + cls + "\">\n<div>";
            out += "<span class=\"badge " + cls + "\">" + t(severityKey(severity)) + "</span>";
            out += "<span class=\"category\" title=\"" + t("report.category") + "\">" + html(content.category) +
                   "</span>";
            out += "<h3>" + html(content.title) + "</h3>";
            if (marks && marks->isBaselined(i)) out += "<span class=\"baselined\">" + t("cli.baselined") + "</span>";
            out += "</div>\n";
            out += "<p class=\"text summary\">" + html(content.summary) + "</p>\n";
            out += "<h4>" + t("issue.details") + "</h4>\n<p class=\"text\">" + html(content.details) + "</p>\n";
            out += "<h4>" + t("issue.recommendation") + "</h4>\n<p class=\"text\">" + html(content.recommendation) +
                   "</p>\n";
            if (!issue.evidence.empty()) {
                out += "<h4>" + t("issue.evidence") + "</h4>\n<ul class=\"evidence\">\n";
                for (const ParsedEvidence& entry : parsedEvidence(issue)) {
                    out += "<li><code>" + html(ReportPaths::readable(entry.value, bundle)) + "</code>";
                    const auto source = [&](const std::optional<std::string>& field, std::string_view key) {
                        if (!field) return;
                        out += "<div class=\"source\">" +
                               html(L10n::format(key, language, ReportPaths::readable(*field, bundle))) + "</div>";
                    };
                    source(entry.meta.file, "issue.file");
                    source(entry.meta.framework, "issue.framework");
                    source(entry.meta.note, "issue.path");
                    source(entry.meta.raw, "issue.source");
                    out += "</li>\n";
                }
                out += "</ul>\n";
            }
            out += "</article>\n";
        }
        out += "</section>\n";
    }

    out += "</main>\n<footer>" + html(L10n::format("report.generated_by", language, std::string(KORVANE_VERSION))) +
           "</footer>\n</body>\n</html>\n";
    return out;
}

} // namespace korvane::reports
