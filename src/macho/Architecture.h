#pragma once

#include <cstdint>
#include <string>

namespace korvane::macho {

// A CPU type and subtype as a Mach-O header or a universal slice states them.
struct Architecture {
    static constexpr std::uint32_t kCpuTypeX86 = 7;
    static constexpr std::uint32_t kCpuTypeX86_64 = 0x01000007;
    static constexpr std::uint32_t kCpuTypeArm = 12;
    static constexpr std::uint32_t kCpuTypeArm64 = 0x0100000C;
    static constexpr std::uint32_t kCpuTypeArm64_32 = 0x0200000C;
    static constexpr std::uint32_t kCpuTypePowerPC = 18;
    static constexpr std::uint32_t kCpuTypePowerPC64 = 0x01000012;

    std::uint32_t cpuType = 0;
    std::uint32_t cpuSubtype = 0;  // with the capability bits (the top byte)

    // The name the platform's tools print: "arm64", "arm64e", "x86_64",
    // "x86_64h", "i386", "armv7", ...; "cputype N" for unknown types.
    std::string name() const;

    friend bool operator==(const Architecture&, const Architecture&) = default;
};

} // namespace korvane::macho
