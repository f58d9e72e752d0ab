#pragma once

#include "core/engine/ScanContext.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "support/ScriptedProcessRunner.h"

namespace korvane::test {

// A context over a bundle on disk, run with the real tools of this machine.
inline ScanContext ruleContext(const std::filesystem::path& app,
                               std::optional<std::filesystem::path> executable,
                               std::optional<std::filesystem::path> derivedData = std::nullopt,
                               std::optional<std::filesystem::path> input = std::nullopt,
                               std::shared_ptr<ProcessRunning> runner = std::make_shared<ProcessRunner>())
{
    ScanContext context;
    context.inputURL = input.value_or(app);
    context.appURL = app;
    context.derivedDataURL = std::move(derivedData);
    context.executableURL = std::move(executable);
    context.processRunner = std::move(runner);
    return context;
}

// A runner whose every start fails the way a missing program does.
inline std::shared_ptr<ScriptedProcessRunner> failingStartRunner()
{
    return std::make_shared<ScriptedProcessRunner>([](const ProcessInvocation& invocation, const StreamCallback&) -> ProcessOutput {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                invocation.executable.string());
    });
}

} // namespace korvane::test
