#pragma once

#include "core/engine/ScanContext.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace korvane {

// What the rules look for in one binary's strings output, gathered in one
// pass over it, after which the output itself is let go: the strings of a
// large framework run to tens of megabytes, and a scan reads dozens of
// binaries. Every rule that reads strings asks for these facts instead.
struct StringFacts {
    // The strings run's exit status and, when it failed, its first line of
    // complaint (or its status), cut to 300 characters.
    int exitCode = 0;
    std::string failure;
    // The distinct non-empty lines the extended credential patterns match,
    // each with whether the default patterns match it too (every default
    // pattern is an extended one). Only gathered when the run succeeded.
    std::map<std::string, bool> secretLines;
    // The searched texts (searchedTexts()) found anywhere in the output,
    // ignoring ASCII letter case.
    std::set<std::string, std::less<>> containedTexts;
    // The lines that are among the watched strings (CodeUnits::isWatchedString).
    std::set<std::string, std::less<>> watchedLines;
    // The review checks' texts: for each searched text, the first line that
    // holds it (ReviewStrings::search).
    std::map<std::string, std::string, std::less<>> reviewHits;

    // Whether `text`, one of searchedTexts(), occurs in the output.
    bool contains(std::string_view text) const { return containedTexts.contains(text); }

    // The texts searched case-insensitively in every output: the encryption
    // markers and the binary-symbols needles.
    static const std::set<std::string_view>& searchedTexts();

    // Reads the output of `output` (a strings run) into facts, only the
    // parts asked for (StringFactParts); the others stay empty.
    static StringFacts gather(const ProcessOutput& output, unsigned parts = StringFactParts::all);
};

namespace StringFactsReader {

// The facts of `binary`: its strings run through `runner` (ToolLimitError
// when a budget cut it short; a start failure is thrown as it is), read in
// one pass, then released from the runner's cache.
StringFacts read(ProcessRunning& runner, const DeveloperTools& tools, const std::filesystem::path& binary,
                 unsigned parts = StringFactParts::all);

} // namespace StringFactsReader

} // namespace korvane
