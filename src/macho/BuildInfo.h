#pragma once

#include "macho/MachOFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::macho {

// The platform facts of one thin Mach-O file: the target platform, minimum
// OS and SDK from LC_BUILD_VERSION, or from the older LC_VERSION_MIN_* commands
// (which name the platform by the command itself), and its segments.
struct PlatformVersion {
    // LC_BUILD_VERSION platform numbers.
    static constexpr std::uint32_t kMacOS = 1;
    static constexpr std::uint32_t kIOS = 2;
    static constexpr std::uint32_t kTvOS = 3;
    static constexpr std::uint32_t kWatchOS = 4;
    static constexpr std::uint32_t kMacCatalyst = 6;
    static constexpr std::uint32_t kIOSSimulator = 7;
    static constexpr std::uint32_t kTvOSSimulator = 8;
    static constexpr std::uint32_t kWatchOSSimulator = 9;
    static constexpr std::uint32_t kVisionOS = 11;
    static constexpr std::uint32_t kVisionOSSimulator = 12;

    std::uint32_t platform = 0;
    std::uint32_t minimumOS = 0;  // packed xxxx.yy.zz
    std::uint32_t sdk = 0;        // packed xxxx.yy.zz

    bool isSimulator() const;
    // "iOS", "iOS Simulator", ...; "platform N" for numbers not listed above.
    std::string platformName() const;
};

struct Segment {
    std::string name;
    std::uint64_t fileSize = 0;
    // The sizes of its sections, summed.
    std::uint64_t sectionBytes = 0;
    std::vector<std::string> sections;
};

// Every LC_BUILD_VERSION and LC_VERSION_MIN_* command, in file order (a
// zippered Mac Catalyst binary carries two). Throws MachOError for a command
// too short for its fields.
std::vector<PlatformVersion> platformVersions(const MachOFile& file);

// Every LC_SEGMENT and LC_SEGMENT_64 with its section names. Throws
// MachOError for a segment command whose sections run past it.
std::vector<Segment> segments(const MachOFile& file);

// "17.0", "13.4.1": the packed xxxx.yy.zz form, the patch left out when 0.
std::string versionText(std::uint32_t packed);

} // namespace korvane::macho
