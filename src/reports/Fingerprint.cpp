#include "reports/Fingerprint.h"

#include "reports/ReportPaths.h"
#include "core/models/ReportJson.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace korvane::reports {

namespace {

// FNV-1a over 64 bits: fixed by definition, so the same on every machine.
std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string hex64(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Deeper than any report Korvane writes (five levels) by far; a file of
// nothing but "[" must not make the parser build millions of levels.
constexpr std::size_t largestBaselineDepth = 64;

// The deepest nesting of arrays and objects, outside strings; stops counting
// once past `limit`.
std::size_t jsonDepth(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::string findingFingerprint(const ScanIssue& issue, const ScanReport& report)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);
    std::vector<std::string> values;
    values.reserve(issue.evidence.size());
    for (const std::string& entry : issue.evidence) {
        values.push_back(ReportPaths::portable(EvidenceCodec::decode(entry).value, bundle));
    }
    std::sort(values.begin(), values.end());
    // Each piece is prefixed with its length, so that no two lists of values
    // can join to the same text.
    std::string canonical = issue.issueCode ? "code:" + *issue.issueCode : "title:" + issue.title;
    for (const std::string& value : values) canonical += "\n" + std::to_string(value.size()) + ":" + value;
    return hex64(fnv1a(canonical));
}

std::vector<std::string> reportFingerprints(const ScanReport& report)
{
    std::vector<std::string> out;
    out.reserve(report.issues.size());
    for (const ScanIssue& issue : report.issues) out.push_back(findingFingerprint(issue, report));
    return out;
}

std::set<std::string> loadBaseline(const std::filesystem::path& file)
{
    // Only a regular file of reasonable size: a folder, a device or a FIFO
    // would fail late or never end. Parsing costs up to about 35 bytes of
    // memory per byte of JSON (a file of "{}," measured 1.1 GB at 32 MiB), so
    // the cap keeps a hostile baseline well inside a 4 GiB address limit; a
    // real report is a few kilobytes to a few megabytes.
    constexpr std::uintmax_t largestBaseline = 32ull * 1024 * 1024;
    const std::string tooLarge = "the baseline " + file.string() + " is larger than 32 MiB";
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) {
        throw BaselineError("cannot read the baseline " + file.string() + ": " +
                            (ec ? ec.message() : std::generic_category().message(ENOENT)));
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw BaselineError("the baseline " + file.string() + " is not a regular file");
    }
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > largestBaseline) throw BaselineError(tooLarge);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BaselineError("cannot read the baseline " + file.string() + ": " + std::strerror(errno));
    // Read in pieces and stop one byte past the cap, so that a file that grew
    // since its size was asked is refused too.
    std::string text;
    if (!ec) text.reserve(static_cast<std::size_t>(size));
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
        if (text.size() > largestBaseline) throw BaselineError(tooLarge);
    }
    if (in.bad()) throw BaselineError("cannot read the baseline " + file.string() + ": " + std::strerror(errno));
    if (jsonDepth(text, largestBaselineDepth) > largestBaselineDepth) {
        throw BaselineError("the baseline " + file.string() + " nests arrays and objects more than " +
                            std::to_string(largestBaselineDepth) + " levels deep");
    }
    ScanReport report;
    try {
        report = decodeReport(text);
    } catch (const std::exception& error) {
        throw BaselineError("the baseline " + file.string() + " is not a Korvane JSON report: " + error.what());
    }
    const std::vector<std::string> fingerprints = reportFingerprints(report);
    return {fingerprints.begin(), fingerprints.end()};
}

FindingMarks markFindings(const ScanReport& report, const std::set<std::string>& baseline, bool hasBaseline,
                          std::optional<Severity> failOn)
{
    FindingMarks marks;
    marks.fingerprints = reportFingerprints(report);
    marks.failOn = failOn;
    marks.hasBaseline = hasBaseline;
    for (const std::string& fingerprint : marks.fingerprints) marks.baselined.push_back(baseline.contains(fingerprint));
    return marks;
}

} // namespace korvane::reports
