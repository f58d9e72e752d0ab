#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/Utf8.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"

#include <cctype>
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

// The length of the white-space character at `at` (ASCII space or a Unicode
// space such as U+00A0, which some readers' patterns take as space); 0 when
// there is none.
std::size_t spaceLength(std::string_view text, std::size_t at)
{
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(' ')) return 1;
    for (const std::string_view space : {"\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                         "\xE2\x81\x9F", "\xE3\x80\x80"}) {
        if (rest.starts_with(space)) return space.size();
    }
    // U+2000 to U+200A.
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) <= 0x8A) return 3;
    return 0;
}

std::size_t skipSpaces(std::string_view text, std::size_t at)
{
    while (at < text.size()) {
        const std::size_t length = spaceLength(text, at);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// True when the text after a colon at `colon` reads as a diagnostic kind:
// spaces, then error, warning, note, remark or fatal error in any case, then
// spaces and a colon.
bool kindFollows(std::string_view text, std::size_t colon)
{
    std::size_t at = skipSpaces(text, colon + 1);
    const auto word = [&](std::string_view expected) {
        if (text.size() - at < expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text[at + i])) != expected[i]) return false;
        }
        at += expected.size();
        return true;
    };
    const auto colonFollows = [&] {
        at = skipSpaces(text, at);
        return at < text.size() && text[at] == ':';
    };
    const std::size_t start = at;
    for (const std::string_view kind : {"error", "warning", "note", "remark"}) {
        at = start;
        if (word(kind) && colonFollows()) return true;
    }
    at = start;
    if (!word("fatal")) return false;
    const std::size_t afterFatal = at;
    at = skipSpaces(text, at);
    return at > afterFatal && word("error") && colonFollows();
}

// The text with every colon that would let a reader of the line find another
// "PATH: kind:" than ours written as \x3a: a colon before a kind word and,
// in a path (`path`), a colon before a digit, which would read as a line
// number. Each line then holds exactly one such separator: its own.
std::string withoutKindSeparators(std::string_view text, bool path)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digitFollows = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (text[i] == ':' && ((path && digitFollows) || kindFollows(text, i))) out += "\\x3a";
        else out += text[i];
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

        out += withoutKindSeparators(oneLine(where.path, 4096), true);
        if (where.line) out += ":" + std::to_string(*where.line);
        out += ": ";
        out += xcodeKind(issue.severity);
        out += ": " + withoutKindSeparators(oneLine(message), false) + "\n";
    }
    return out;
}

} // namespace korvane::reports
