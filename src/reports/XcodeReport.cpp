#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/Utf8.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvane::reports {

namespace {

namespace fs = std::filesystem;

// Longest message; Xcode shows one line per issue.
constexpr std::size_t messageLimit = 2000;

std::string_view xcodeKind(Severity severity)
{
    switch (severity) {
    case Severity::critical: return "error";
    case Severity::warning: return "warning";
    case Severity::info: return "note";
    }
    return "note";
}

// One line of valid UTF-8: line breaks and tabs become spaces, other control
// characters visible escapes, so that nothing can start a line of its own.
std::string oneLine(std::string_view text, std::size_t limit = messageLimit)
{
    std::string flat = lenientUtf8(std::string(text));
    for (char& c : flat) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    std::string out = visibleText(flat, false);
    if (out.size() > limit) {
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out = out.substr(0, end) + "…";
    }
    return out;
}

struct Place {
    std::string path;
    std::optional<std::int64_t> line;
};

// "Sources/App/Net.swift:12", the form the source resolver writes.
std::optional<Place> projectSource(const SourceMeta& meta, const fs::path& sourceRoot)
{
    if (!meta.note || !meta.file) return std::nullopt;
    const std::string& note = *meta.note;
    const auto colon = note.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= note.size()) return std::nullopt;
    const std::string number = note.substr(colon + 1);
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string path = note.substr(0, colon);
    if (fs::path(path).filename().string() != *meta.file) return std::nullopt;
    const std::int64_t line = std::stoll(number);
    const fs::path located = fs::path(path).is_relative() && !sourceRoot.empty() ? sourceRoot / path : fs::path(path);
    return Place{located.lexically_normal().string(), line > 0 ? std::optional<std::int64_t>(line) : std::nullopt};
}

// Where a finding without a source line is shown: a file of a bundle that
// still exists, else the input the developer gave.
class Places {
public:
    Places(const ScanReport& report, const ReportPaths::BundleLocation& bundle) : report_(report), bundle_(bundle)
    {
        std::error_code ec;
        bundleExists_ = !bundle.root.empty() && bundle.archiveName.empty() &&
                        bundle.root.find("Korvane_DerivedData_") == std::string::npos &&
                        fs::is_directory(bundle.root, ec);
        if (bundleExists_ && fs::is_directory(fs::path(bundle.root) / "Contents", ec)) infoPlist_ = "Contents/Info.plist";
    }

    std::string inBundle(const std::string& relative) const
    {
        if (!bundleExists_) return fallback();
        return relative == "." ? bundle_.root : (fs::path(bundle_.root) / relative).string();
    }
    std::string infoPlist() const { return inBundle(infoPlist_); }
    std::string fallback() const
    {
        if (bundleExists_) return infoPlist();
        return report_.inputPath.empty() ? std::string("Korvane") : report_.inputPath;
    }

private:
    const ScanReport& report_;
    const ReportPaths::BundleLocation& bundle_;
    bool bundleExists_ = false;
    std::string infoPlist_ = "Info.plist";
};

Place place(const std::vector<ParsedEvidence>& evidence, const ReportPaths::BundleLocation& bundle,
            const Places& places, const fs::path& sourceRoot)
{
    for (const ParsedEvidence& entry : evidence) {
        if (auto source = projectSource(entry.meta, sourceRoot)) return *source;
    }
    for (const ParsedEvidence& entry : evidence) {
        for (const std::optional<std::string>& text : {entry.meta.note, std::optional<std::string>(entry.value)}) {
            if (!text) continue;
            const auto match = ReportPaths::findPath(*text, bundle);
            if (match && match->inBundle) return Place{places.inBundle(match->insideBundle), std::nullopt};
        }
        if (entry.meta.file && *entry.meta.file == "Info.plist") return Place{places.infoPlist(), std::nullopt};
    }
    return Place{places.fallback(), std::nullopt};
}

} // namespace

std::string renderXcodeReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks,
                              const XcodeOptions& options)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);
    const Places places(report, bundle);
    std::string out;
    for (std::size_t i = 0; i < report.issues.size(); ++i) {
        const ScanIssue& issue = report.issues[i];
        const LocalizedIssueContent content = localizedIssue(issue, language);
        const std::vector<ParsedEvidence> evidence = parsedEvidence(issue);
        const Place where = place(evidence, bundle, places, options.sourceRoot);

        std::string message = "[Korvane] " + content.title;
        if (marks && marks->isBaselined(i)) message += " (" + L10n::text("cli.baselined", language) + ")";
        message += ": " + content.summary;
        if (!evidence.empty()) message += " (" + ReportPaths::readable(evidence.front().value, bundle) + ")";

        out += oneLine(where.path, 4096);
        if (where.line) out += ":" + std::to_string(*where.line);
        out += ": ";
        out += xcodeKind(issue.severity);
        out += ": " + oneLine(message) + "\n";
    }
    return out;
}

} // namespace korvane::reports
