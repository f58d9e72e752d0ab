#pragma once

#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace korvane {

// Answers the binary-tool runs the rules make in process, from the Mach-O
// reader, instead of starting a program for each:
//
//   strings PATH              every run of 4 or more printable characters
//   nm -g PATH                the external symbols, as LLVM's nm prints them
//   nm -g -arch all PATH
//   otool -L PATH             the dylib load commands, as LLVM's otool prints them
//
// The answer is byte for byte what the real tool prints on this platform.
// Wherever it could differ, the run goes to the runner beneath unchanged: any
// other tool or arguments, a working folder, extra environment or a stream
// callback; a tool that is not installed (so its start failure is the real
// one); a file that cannot be opened, is not a regular file, is neither a
// Mach-O file nor a static archive (thin or as universal slices) of them, or
// holds anything the readers do not fully know (an unknown load
// command, a malformed or out-of-sync symbol table, a symbol kind whose
// listing depends on more than the symbol table, anything the LLVM tools call
// malformed).
//
// Two outcomes are not handed on: a file whose export trie would spell far
// more names than its size justifies is answered with a failure marked
// ProcessOutput::Limit::memory (the real tool would take gigabytes), and a
// file that shrinks while it is read throws FileChangedError.
//
// The real tools' choices mirrored here: nm sorts by name; a universal file
// without "-arch all" shows only the slice of the host's architecture when it
// has one, else every slice under a header naming it; otool -L does the same.
// An archive's members are listed one by one under "PATH(MEMBER)" headings;
// nm lists a file (or member) with more than a marker byte of embedded
// bitcode from its LLVM IR module.
class NativeToolRunner final : public ProcessRunning {
public:
    NativeToolRunner(std::shared_ptr<ProcessRunning> inner, DeveloperTools tools);

    // The runner a scan should use: `inner` behind native answers, unless
    // KORVANE_NATIVE_TOOLS is "0" or the platform's own tools are not the
    // ones mirrored here (macOS), when `inner` is returned as it is.
    static std::shared_ptr<ProcessRunning> wrap(std::shared_ptr<ProcessRunning> inner,
                                                const DeveloperTools& tools = DeveloperTools::standard());

    // The in-process answer, or nothing when the run must go to the real tool.
    std::optional<ProcessOutput> answer(const ProcessInvocation& invocation) const;

    // The answers for given file contents; `path` is the argument as passed.
    // Nothing when the real tool must answer.
    static std::string stringsOutput(std::string_view bytes);
    // The strings answer for a file, read front to back with pread; nothing
    // when it cannot be opened or is not a regular file. Throws
    // FileChangedError when the file ends before the size it had when opened
    // or cannot be read. `afterEachRead` runs after every read (for tests).
    static std::optional<std::string> stringsOfFile(const std::filesystem::path& path,
                                                    const std::function<void()>& afterEachRead = {});
    // nmOutput throws macho::MachOLimitError for a file whose listing would
    // take more memory than its size could justify (see DyldInfoTables).
    static std::optional<std::string> nmOutput(std::string_view path, std::string_view bytes, bool allArchitectures);
    static std::optional<std::string> otoolOutput(std::string_view path, std::string_view bytes);

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& streamOutput) override;
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override;

private:
    // Every run of four or more printable bytes wholly inside `bytes`, each
    // followed by a line feed.
    static void appendPrintableRuns(std::string& out, std::string_view bytes);

    std::shared_ptr<ProcessRunning> inner_;
    DeveloperTools tools_;
};

} // namespace korvane
