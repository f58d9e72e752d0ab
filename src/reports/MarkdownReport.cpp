#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/IsoDate.h"
#include "core/text/Utf8.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"
#include "localization/RiskGuidance.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace korvane::reports {

namespace {

// Longest piece of one text from the scanned input; a finding's block stays
// readable and many findings fit.
constexpr std::size_t textLimit = 1500;
constexpr std::size_t evidenceLimit = 400;
constexpr std::size_t evidencePerFinding = 10;

// The first `limit` bytes of valid UTF-8 text, cut at a character boundary.
std::string cutUtf8(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "…";
}

// Valid UTF-8 with control characters as visible escapes, at most `limit`
// bytes of the original.
std::string clean(std::string_view text, std::size_t limit, bool keepLineBreaks)
{
    return cutUtf8(visibleText(lenientUtf8(std::string(text)), keepLineBreaks), limit);
}

// A character of an e-mail address as GitHub's autolinker reads one.
bool addressCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x80 && std::isalnum(u)) || c == '.' || c == '+' || c == '-' || c == '_' || c == '@';
}

// Inline Markdown text that stays literal: every ASCII punctuation character
// is backslash-escaped (so no emphasis, link, image, HTML, table cell or
// autolink can start), a line break becomes a hard break, and leading spaces
// of a line are dropped so that no code block starts. GitHub finds e-mail
// addresses in the text after escapes are resolved, so `x\@y\.com` would
// still become a mailto: link: every run of address characters holding an
// "@" goes into a code span instead, where no link is ever made.
std::string inlineText(std::string_view text, std::size_t limit = textLimit)
{
    const std::string visible = clean(text, limit, true);
    std::string out;
    out.reserve(visible.size() + visible.size() / 4);
    bool lineStart = true;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        const auto u = static_cast<unsigned char>(c);
        if (addressCharacter(c) && (i == 0 || !addressCharacter(visible[i - 1]))) {
            std::size_t end = i;
            while (end < visible.size() && addressCharacter(visible[end])) ++end;
            const std::string_view run = std::string_view(visible).substr(i, end - i);
            if (run.find('@') != std::string_view::npos) {
                // No backtick or space in the run: one backtick fences it.
                out += '`';
                out += run;
                out += '`';
                lineStart = false;
                i = end - 1;
                continue;
            }
        }
        if (c == '\n') {
            if (out.empty()) continue;
            // A backslash before the line end is a hard line break.
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += "\\\n";
            lineStart = true;
            continue;
        }
        if (lineStart && (c == ' ' || c == '\t')) continue;
        lineStart = false;
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    // No hard break at the end: it would join the next line.
    while (out.ends_with("\\\n")) out.resize(out.size() - 2);
    return out;
}

// A code span holding the text as it is: one line, fenced by more backticks
// than any run inside it, padded so that a backtick at either end survives.
std::string codeSpan(std::string_view text)
{
    std::string value = clean(text, evidenceLimit, false);
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : value) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    return fence + " " + value + " " + fence;
}

// Text inside our own HTML tags (the collapsible block's label).
std::string htmlText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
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

} // namespace

std::string renderMarkdownReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks,
                                 const MarkdownOptions& options)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);
    const auto t = [&](std::string_view key) { return L10n::text(key, language); };

    std::string head;
    head += "### " + inlineText(t("app.name") + " · " + t("dashboard.title")) + "\n\n";
    head += inlineText(L10n::format("cli.input", language, report.inputPath)) + "  \n";
    head += inlineText(L10n::format("cli.scanned_at", language, formatIsoDate(report.scannedAt))) + "\n\n";

    const RiskGuidance guidance = riskGuidance(report.riskScore);
    head += "| " + inlineText(t("risk.title")) + " | " + inlineText(t("issues.filter.critical")) + " | " +
            inlineText(t("issues.filter.warning")) + " | " + inlineText(t("issues.filter.info")) + " |\n";
    head += "|---|---:|---:|---:|\n";
    head += "| **" + std::to_string(report.riskScore) + "/100**";
    if (guidance.verdict) head += " " + inlineText(t(guidance.verdict->labelKey));
    head += " | " + std::to_string(report.summary.criticalCount) + " | " + std::to_string(report.summary.warningCount) +
            " | " + std::to_string(report.summary.infoCount) + " |\n\n";
    head += "**" + inlineText(t(guidance.readinessTitleKey)) + "**: " + inlineText(t(guidance.readinessMessageKey)) +
            "\n\n";

    if (report.issues.empty()) return head + "**" + inlineText(t("issues.empty.title")) + "**\n";
    head += "#### " + inlineText(t("report.findings")) + " \\(" + std::to_string(report.issues.size()) + "\\)\n\n";

    // The notice that replaces what does not fit; its size is kept free.
    const auto notice = [&](std::size_t leftOut) {
        std::string text = "> " + inlineText(L10n::format("report.left_out", language, leftOut)) + "  \n> ";
        text += options.fullReport.empty()
                    ? inlineText(t("report.full_report_hint"))
                    : inlineText(L10n::format("report.full_report", language, std::string())) +
                          codeSpan(options.fullReport);
        return text + "\n";
    };
    const std::size_t reserve = notice(report.issues.size()).size() + 16;

    std::string body;
    std::size_t written = 0;
    for (std::size_t i = 0; i < report.issues.size(); ++i) {
        const ScanIssue& issue = report.issues[i];
        const LocalizedIssueContent content = localizedIssue(issue, language);
        std::string block = std::to_string(i + 1) + "\\. **" + inlineText(t(severityKey(issue.severity))) + "** · " +
                            inlineText(content.category) + " · **" + inlineText(content.title) + "**";
        if (marks && marks->isBaselined(i)) block += " \\(" + inlineText(t("cli.baselined")) + "\\)";
        block += ": " + inlineText(content.summary) + "\n\n";

        block += "<details><summary>" + htmlText(t("report.more")) + "</summary>\n\n";
        block += "**" + inlineText(t("issue.details")) + "**: " + inlineText(content.details) + "\n\n";
        block += "**" + inlineText(t("issue.recommendation")) + "**: " + inlineText(content.recommendation) + "\n\n";
        if (!issue.evidence.empty()) {
            block += "**" + inlineText(t("issue.evidence")) + "**:\n\n";
            const std::vector<ParsedEvidence> evidence = parsedEvidence(issue);
            for (std::size_t e = 0; e < evidence.size() && e < evidencePerFinding; ++e) {
                const ParsedEvidence& entry = evidence[e];
                const std::string value = ReportPaths::readable(entry.value, bundle);
                block += "- " + codeSpan(value);
                if (value.size() > evidenceLimit) {
                    block += " " + inlineText(L10n::format("report.cut", language, value.size()));
                }
                if (entry.meta.note) {
                    block += " " + inlineText(L10n::format("issue.path", language, std::string())) +
                             codeSpan(ReportPaths::readable(*entry.meta.note, bundle));
                } else if (entry.meta.file) {
                    block += " " + inlineText(L10n::format("issue.file", language, std::string())) +
                             codeSpan(*entry.meta.file);
                }
                block += "\n";
            }
            if (evidence.size() > evidencePerFinding) {
                block += "- …" + inlineText(" +" + std::to_string(evidence.size() - evidencePerFinding)) + "\n";
            }
            block += "\n";
        }
        block += "</details>\n\n";

        if (head.size() + body.size() + block.size() + reserve > options.byteLimit) break;
        body += block;
        ++written;
    }
    std::string out = head + body;
    if (written < report.issues.size()) out += notice(report.issues.size() - written);
    return out;
}

} // namespace korvane::reports
