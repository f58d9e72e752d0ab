#pragma once

#include <filesystem>

namespace korvane {

// Absolute paths of every outside program Korvane starts. One constant table
// for the running platform; tests may build their own.
struct DeveloperTools {
    std::filesystem::path xcodebuild;
    std::filesystem::path xcodeSelect;
    std::filesystem::path codesign;
    std::filesystem::path otool;
    std::filesystem::path nm;
    std::filesystem::path strings;
    std::filesystem::path unzip;
    std::filesystem::path find;

    // The table for this machine, computed once. On Linux, xcodebuild,
    // xcode-select and codesign are Korvane's own stand-ins in
    // <dir of running executable>/../libexec/korvane/; otool and nm are the
    // first existing LLVM tools (llvm-otool, llvm-otool-N, /usr/lib/llvm-N/bin).
    static const DeveloperTools& standard();
};

} // namespace korvane
