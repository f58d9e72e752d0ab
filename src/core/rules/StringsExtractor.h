#pragma once

#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <memory>

namespace korvane {

// The strings-extractor invocation shared by the encryption, binary-symbols
// and hardcoded-secrets rules: the tool with exactly one argument, the binary's
// path; no working folder, no extra environment, no streaming. Callers use
// standardOutput only (one extracted string per line).
namespace StringsExtractor {

ProcessInvocation invocation(const DeveloperTools& tools, const std::filesystem::path& binary);
// Shared: one scan holds each binary's strings once, whichever rules read them.
// Throws ToolLimitError when a budget cut the run short: partial strings
// would read as a binary without the text the rules look for.
std::shared_ptr<const ProcessOutput> run(ProcessRunning& runner, const DeveloperTools& tools,
                                         const std::filesystem::path& binary);

} // namespace StringsExtractor

} // namespace korvane
