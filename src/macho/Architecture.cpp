#include "macho/Architecture.h"

namespace korvane::macho {

std::string Architecture::name() const
{
    const std::uint32_t subtype = cpuSubtype & 0x00FFFFFF;
    switch (cpuType) {
    case kCpuTypeX86_64: return subtype == 8 ? "x86_64h" : "x86_64";
    case kCpuTypeX86: return "i386";
    case kCpuTypeArm64: return subtype == 2 ? "arm64e" : "arm64";
    case kCpuTypeArm64_32: return "arm64_32";
    case kCpuTypeArm:
        switch (subtype) {
        case 6: return "armv6";
        case 9: return "armv7";
        case 11: return "armv7s";
        case 12: return "armv7k";
        default: return "arm";
        }
    case kCpuTypePowerPC: return "ppc";
    case kCpuTypePowerPC64: return "ppc64";
    default: return "cputype " + std::to_string(cpuType);
    }
}

} // namespace korvane::macho
