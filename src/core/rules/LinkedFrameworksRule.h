#pragma once

#include "core/engine/ScanRule.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Lists the libraries the main executable links against with the object-file
// tool (-L) and flags, among the load-command lines (never the line naming
// the inspected file), private frameworks, the embedded web-engine runtime,
// jailbreak tooling and library-injection references.
class LinkedFrameworksRule final : public ScanRule {
public:
    std::string id() const override { return "linked-frameworks"; }
    std::string name() const override { return "Linked Frameworks"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

    // Evidence source for one trimmed output line: the load path's last
    // component as file and its ".framework" component, if any.
    static std::string sourceLabel(std::string_view line);

    // Makes the outcome of the LLVM object-file tool read like the platform
    // tool's: LLVM's otool exits 0 when it cannot read the file (it prints
    // "<path>: is not an object file" on standard output, or an "error:" line
    // on standard error and no load command for other file kinds). Such a
    // run is returned with exit code 1 and its output unchanged, so the
    // failure is reported with the tool's own messages. A run that listed
    // load commands stays a success, whatever standard error says.
    static ProcessOutput judgeObjectToolOutput(ProcessOutput output,
                                               const std::filesystem::path& binary);
};

} // namespace korvane
