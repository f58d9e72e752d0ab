#include "core/services/BinaryWarmUp.h"

#include "core/rules/BinaryTargets.h"
#include "core/rules/StringsExtractor.h"
#include "core/rules/support/CodeUnits.h"
#include "macho/MachOBinary.h"

#include <array>
#include <string_view>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace korvane::BinaryWarmUp {

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& text, std::string_view suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file starts like a thin or universal Mach-O file. Opened without
// following a link and without waiting on a FIFO.
bool startsLikeMachO(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    std::array<char, 8> head{};
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    return got > 0 && macho::MachOBinary::hasMagic(std::string_view(head.data(), static_cast<std::size_t>(got)));
}

} // namespace

bool isLikelyBinaryPlace(const fs::path& extractionFolder, const fs::path& file)
{
    const fs::path relative = file.lexically_relative(extractionFolder);
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    // Payload / <name>.app / ...
    if (parts.size() < 3 || parts[0] != "Payload" || !endsWith(parts[1], ".app")) return false;
    // The rules skip hidden entries.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i].front() == '.') return false;
    }
    // At the top level only the executable is read; before its Info.plist
    // is unpacked, the usual name (the bundle's) stands for it.
    if (parts.size() == 3) return parts[2] == parts[1].substr(0, parts[1].size() - 4);
    const std::string& area = parts[2];
    if (area == "Frameworks") {
        return BinaryTargets::isLikelyBinary(file, extractionFolder / parts[0] / parts[1] / parts[2]);
    }
    if (area == "PlugIns" || area == "Extensions") return parts.size() == 5 && endsWith(parts[3], ".appex");
    if (area == "Watch") return parts.size() == 5 && endsWith(parts[3], ".app");
    return false;
}

void fileWritten(ProcessRunning& runner, const DeveloperTools& tools, const fs::path& extractionFolder,
                 const fs::path& file, const CancellationToken& cancel, BinaryReferenceCache* facts)
{
    if (cancel.isCancelled()) return;
    try {
        if (!isLikelyBinaryPlace(extractionFolder, file) || !startsLikeMachO(file)) return;
        if (cancel.isCancelled()) return;
        if (facts) {
            (void)facts->strings(file,
                                 [&] { return StringFactsReader::read(runner, tools, file, facts->stringParts()); });
        } else {
            (void)StringsExtractor::run(runner, tools, file);
        }
    } catch (...) {
        // Left for the rule that asks for the same run.
    }
}

} // namespace korvane::BinaryWarmUp
