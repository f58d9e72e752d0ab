#include "core/services/BinaryWarmUp.h"

#include "core/rules/StringsExtractor.h"

#include <array>
#include <cstdint>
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

// The first four bytes read as a thin or universal Mach-O magic number, in
// either byte order. Opened without following a link and without waiting on
// a FIFO.
bool startsLikeMachO(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    std::array<unsigned char, 4> head{};
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (got != 4) return false;
    const std::uint32_t big = static_cast<std::uint32_t>(head[0]) << 24 | static_cast<std::uint32_t>(head[1]) << 16 |
                              static_cast<std::uint32_t>(head[2]) << 8 | head[3];
    const std::uint32_t little = static_cast<std::uint32_t>(head[3]) << 24 |
                                 static_cast<std::uint32_t>(head[2]) << 16 |
                                 static_cast<std::uint32_t>(head[1]) << 8 | head[0];
    for (const std::uint32_t magic : {big, little}) {
        if (magic == 0xFEEDFACE || magic == 0xFEEDFACF || magic == 0xCAFEBABE || magic == 0xCAFEBABF) return true;
    }
    return false;
}

} // namespace

bool isLikelyBinaryPlace(const fs::path& extractionFolder, const fs::path& file)
{
    const fs::path relative = file.lexically_relative(extractionFolder);
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    // Payload / <name>.app / ...
    if (parts.size() < 3 || parts[0] != "Payload" || !endsWith(parts[1], ".app")) return false;
    if (parts.size() == 3) return true;
    const std::string& area = parts[2];
    if (area == "Frameworks") {
        if (endsWith(parts.back(), ".dylib")) return true;
        for (std::size_t i = 3; i + 1 < parts.size(); ++i) {
            if (endsWith(parts[i], ".framework")) return true;
        }
        return false;
    }
    if (area == "PlugIns" || area == "Extensions") return parts.size() == 5 && endsWith(parts[3], ".appex");
    if (area == "Watch") return parts.size() == 5 && endsWith(parts[3], ".app");
    return false;
}

void fileWritten(ProcessRunning& runner, const DeveloperTools& tools, const fs::path& extractionFolder,
                 const fs::path& file)
{
    try {
        if (!isLikelyBinaryPlace(extractionFolder, file) || !startsLikeMachO(file)) return;
        (void)StringsExtractor::run(runner, tools, file);
    } catch (...) {
        // Left for the rule that asks for the same run.
    }
}

} // namespace korvane::BinaryWarmUp
