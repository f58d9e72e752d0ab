#include "core/rules/LinkedFrameworksRule.h"

#include "core/rules/RuleSupport.h"
#include "core/process/DeveloperTools.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/bundle/PathNames.h"
#include "core/process/ToolArguments.h"

#include <algorithm>
#include <array>

namespace korvane {

namespace {

constexpr std::array<std::string_view, 4> markers{"privateframeworks", "libswiftwebkit", "jailbreak",
                                                  "dyld_insert_libraries"};

std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The tool names the inspected file before its load commands: "<path>:", or
// "<path> (architecture <name>):" for each slice it lists of a universal file.
// Those lines say nothing about what the binary links, so they are never
// searched for markers: the folder the app is kept in is not a finding.
bool namesInspectedFile(std::string_view line, std::string_view file)
{
    if (line.substr(0, file.size()) != file) return false;
    const std::string_view rest = line.substr(file.size());
    if (rest == ":") return true;
    return rest.substr(0, 2) == " (" && rest.size() >= 4 && rest.substr(rest.size() - 2) == "):";
}

bool holdsLoadCommandLines(std::string_view output, std::string_view file)
{
    bool found = false;
    forEachNonEmptyLine(output, [&](std::string_view line) {
        if (!namesInspectedFile(line, file)) found = true;
    });
    return found;
}

ScanIssue inspectionFailed(std::string details)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "linked_frameworks_inspection_failed";
    issue.title = "Unable to inspect linked frameworks";
    issue.severity = Severity::warning;
    issue.category = "Binary";
    issue.summary = "`otool -L` returned an error.";
    issue.details = std::move(details);
    issue.recommendation = "Verify binary is valid for the target platform and rerun scan.";
    return issue;
}

ScanIssue riskyReference(std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "linked_frameworks_risky_reference";
    issue.title = "Potentially risky linked framework/reference";
    issue.severity = Severity::critical;
    issue.category = "Binary";
    issue.summary = "Linked dependencies include potentially disallowed/private components.";
    issue.details =
        "Private frameworks and suspicious dynamic loader references may violate App Store policy.";
    issue.recommendation =
        "Remove private frameworks and ensure only public Apple APIs and approved dependencies are linked.";
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace

ProcessOutput LinkedFrameworksRule::judgeObjectToolOutput(ProcessOutput output,
                                                          const std::filesystem::path& binary)
{
    if (output.exitCode != 0) return output;
    const std::string notObject = binary.string() + ": is not an object file";
    const std::string_view out = output.standardOutput;
    const bool refusedFile = out.substr(0, out.find('\n')) == notObject;
    // An error line on standard error fails the run only when no listing came
    // with it: load commands that were printed are read, whatever else the
    // tool complained about.
    const bool reportedError = output.standardError.find(": error: ") != std::string::npos &&
                               !holdsLoadCommandLines(out, binary.string());
    if (refusedFile || reportedError) output.exitCode = 1;
    return output;
}

std::string LinkedFrameworksRule::sourceLabel(std::string_view line)
{
    const std::string_view reference = line.substr(0, line.find(' '));

    std::string_view path = reference;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string file(slash == std::string_view::npos ? path : path.substr(slash + 1));

    std::optional<std::string> framework;
    std::string_view rest = reference;
    while (!rest.empty()) {
        const auto end = rest.find('/');
        const std::string_view component = rest.substr(0, end);
        if (component.size() >= 10 && component.substr(component.size() - 10) == ".framework") {
            framework = std::string(component);
            break;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return EvidenceCodec::makeSource(file, framework, std::nullopt);
}

std::vector<ScanIssue> LinkedFrameworksRule::evaluate(const ScanContext& context) const
{
    if (!context.executableURL) return {};
    const std::filesystem::path& executable = *context.executableURL;

    const std::string file = ToolArguments::filePath(executable);
    const ProcessInvocation invocation{context.developerTools().otool, {"-L", file}, std::nullopt, {}};
    const ProcessOutput output = judgeObjectToolOutput(context.processRunner->run(invocation), file);
    if (output.exitCode != 0) return {inspectionFailed(output.merged())};

    std::vector<std::string> evidence;
    forEachNonEmptyLine(output.standardOutput, [&](std::string_view line) {
        if (namesInspectedFile(line, file)) return;
        const std::string lowered = PathNames::asciiLowercased(std::string(line));
        const bool flagged = std::any_of(markers.begin(), markers.end(), [&](std::string_view m) {
            return lowered.find(m) != std::string::npos;
        });
        if (!flagged) return;
        const std::string_view trimmed = trimSpacesAndTabs(line);
        evidence.push_back(EvidenceCodec::encode(trimmed, sourceLabel(trimmed)));
    });

    if (evidence.empty()) return {};
    return {riskyReference(std::move(evidence))};
}

} // namespace korvane
