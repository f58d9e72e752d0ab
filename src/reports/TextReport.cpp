#include "reports/TextReport.h"

#include "reports/ReportPaths.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/Utf8.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"
#include "localization/RiskGuidance.h"

#include <sstream>
#include <string_view>

namespace korvane::reports {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view blue = "\x1b[34m";
constexpr std::string_view orange = "\x1b[38;5;208m";

// Every piece of text goes through visibleText, so that nothing from the
// scanned input can drive the terminal; the writer's own colour codes are
// added afterwards.
class Writer {
public:
    explicit Writer(TextStyle style) : style_(style) {}

    Writer& text(std::string_view s)
    {
        out_ << visibleText(s, true);
        return *this;
    }
    Writer& styled(std::string_view s, std::string_view code)
    {
        if (style_.colour) out_ << code << visibleText(s, true) << reset;
        else out_ << visibleText(s, true);
        return *this;
    }
    Writer& line(std::string_view s = {})
    {
        out_ << visibleText(s, true) << '\n';
        return *this;
    }

    // Continuation lines of a multi-line text keep the indentation.
    Writer& indented(std::string_view s, std::string_view indent)
    {
        std::size_t start = 0;
        while (true) {
            const auto end = s.find('\n', start);
            out_ << indent << visibleText(s.substr(start, end == std::string_view::npos ? end : end - start), true)
                 << '\n';
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return *this;
    }

    std::string str() const { return out_.str(); }

private:
    TextStyle style_;
    std::ostringstream out_;
};

std::string_view scoreColourCode(ScoreColor colour)
{
    switch (colour) {
    case ScoreColor::green: return green;
    case ScoreColor::yellow: return yellow;
    case ScoreColor::orange: return orange;
    case ScoreColor::red: return red;
    }
    return "";
}

std::string_view severityColourCode(Severity severity)
{
    switch (severity) {
    case Severity::info: return blue;
    case Severity::warning: return orange;
    case Severity::critical: return red;
    }
    return "";
}

std::string severityTitle(Severity severity, AppLanguage language)
{
    switch (severity) {
    case Severity::info: return L10n::text("severity.info", language);
    case Severity::warning: return L10n::text("severity.warning", language);
    case Severity::critical: return L10n::text("severity.critical", language);
    }
    return {};
}

} // namespace

std::string visibleText(std::string_view text, bool keepLineBreaks)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto escape = [](std::string& out, std::string_view prefix, unsigned char value) {
        out += prefix;
        out += hex[value >> 4];
        out += hex[value & 0xF];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keepLineBreaks) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            escape(out, "\\x", c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = utf8SequenceLength(text, i); length == 0) {
            // A byte that is not part of a well-formed character: on a
            // terminal with 8-bit controls a lone 0x9b is CSI.
            escape(out, "\\x", c);
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls (CSI among them).
            escape(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length - 1;
        }
    }
    return out;
}

std::string renderTextReport(const ScanReport& report, AppLanguage language, TextStyle style, const FindingMarks* marks)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);
    Writer w(style);
    const auto t = [&](std::string_view key) { return L10n::text(key, language); };

    w.styled(t("app.name"), bold).text(" · ").text(t("dashboard.title")).line();
    w.styled(L10n::format("cli.input", language, visibleText(report.inputPath, false)), dim).line();
    w.styled(L10n::format("cli.scanned_at", language, formatIsoDate(report.scannedAt)), dim).line();
    w.line();

    // Score, verdict and guidance: the risk card's texts.
    const RiskGuidance guidance = riskGuidance(report.riskScore);
    w.text(t("risk.title")).text(": ");
    if (guidance.verdict) {
        const std::string_view colour = scoreColourCode(guidance.verdict->color);
        w.styled(std::to_string(report.riskScore) + "/100", std::string(bold) + std::string(colour));
        w.text("  ").styled(t(guidance.verdict->labelKey), colour);
    }
    w.line();
    w.styled(t(guidance.readinessTitleKey), bold).line();
    w.line(t(guidance.readinessMessageKey));
    for (const auto key : guidance.actionItemKeys) w.text("  • ").line(t(key));
    w.line();

    w.text(t("risk.summary")).text(": ");
    w.styled(L10n::format("risk.critical", language, std::to_string(report.summary.criticalCount)), red);
    w.text("   ");
    w.styled(L10n::format("risk.warning", language, std::to_string(report.summary.warningCount)), orange);
    w.text("   ");
    w.styled(L10n::format("risk.info", language, std::to_string(report.summary.infoCount)), blue);
    w.line();
    w.line();

    if (report.issues.empty()) {
        w.styled(t("issues.empty.title"), bold).line();
        w.line(t("issues.empty.subtitle"));
        return w.str();
    }

    w.styled(t("issues.title"), bold).text(" (").text(std::to_string(report.issues.size())).line(")");
    std::size_t number = 0;
    for (const ScanIssue& issue : report.issues) {
        ++number;
        const LocalizedIssueContent content = localizedIssue(issue, language);
        const std::string_view colour = severityColourCode(issue.severity);
        w.line();
        w.text(std::to_string(number)).text(". ");
        w.styled("[" + severityTitle(issue.severity, language) + "]", std::string(bold) + std::string(colour));
        w.text(" ").styled(content.category, dim).text(" · ").styled(content.title, bold);
        if (marks && marks->isBaselined(number - 1)) w.text(" ").styled("(" + t("cli.baselined") + ")", dim);
        w.line();
        w.indented(content.summary, "   ");
        w.text("   ").styled(t("issue.details"), bold).line(":");
        w.indented(content.details, "     ");
        w.text("   ").styled(t("issue.recommendation"), bold).line(":");
        w.indented(content.recommendation, "     ");
        if (issue.evidence.empty()) continue;
        w.text("   ").styled(t("issue.evidence"), bold).line(":");
        for (const ParsedEvidence& entry : parsedEvidence(issue)) {
            w.text("     - ").line(visibleText(ReportPaths::readable(entry.value, bundle), false));
            const auto sourceLine = [&](const std::optional<std::string>& field, std::string_view key) {
                if (!field) return;
                w.text("       ")
                    .styled(L10n::format(key, language, visibleText(ReportPaths::readable(*field, bundle), false)), dim)
                    .line();
            };
            sourceLine(entry.meta.file, "issue.file");
            sourceLine(entry.meta.framework, "issue.framework");
            sourceLine(entry.meta.note, "issue.path");
            sourceLine(entry.meta.raw, "issue.source");
        }
    }
    return w.str();
}

} // namespace korvane::reports
