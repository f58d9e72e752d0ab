#include "macho/BuildInfo.h"

#include "macho/detail/ByteReader.h"

namespace korvane::macho {

namespace {

constexpr std::uint32_t kCmdSegment = 0x1;
constexpr std::uint32_t kCmdSegment64 = 0x19;
constexpr std::uint32_t kCmdVersionMinMacOSX = 0x24;
constexpr std::uint32_t kCmdVersionMinIPhoneOS = 0x25;
constexpr std::uint32_t kCmdVersionMinTvOS = 0x2F;
constexpr std::uint32_t kCmdVersionMinWatchOS = 0x30;
constexpr std::uint32_t kCmdBuildVersion = 0x32;

std::string fixedName(std::string_view field)
{
    const auto end = field.find('\0');
    return std::string(field.substr(0, end));
}

} // namespace

bool PlatformVersion::isSimulator() const
{
    return platform == kIOSSimulator || platform == kTvOSSimulator || platform == kWatchOSSimulator ||
           platform == kVisionOSSimulator;
}

std::string PlatformVersion::platformName() const
{
    switch (platform) {
    case kMacOS: return "macOS";
    case kIOS: return "iOS";
    case kTvOS: return "tvOS";
    case kWatchOS: return "watchOS";
    case kMacCatalyst: return "Mac Catalyst";
    case kIOSSimulator: return "iOS Simulator";
    case kTvOSSimulator: return "tvOS Simulator";
    case kWatchOSSimulator: return "watchOS Simulator";
    case kVisionOS: return "visionOS";
    case kVisionOSSimulator: return "visionOS Simulator";
    default: return "platform " + std::to_string(platform);
    }
}

std::vector<PlatformVersion> platformVersions(const MachOFile& file)
{
    std::vector<PlatformVersion> versions;
    for (const LoadCommand& command : file.loadCommands()) {
        const detail::ByteReader r(command.bytes, file.isBigEndian());
        if (command.command == kCmdBuildVersion) {
            versions.push_back({r.u32(8, "LC_BUILD_VERSION platform"), r.u32(12, "LC_BUILD_VERSION minos"),
                                r.u32(16, "LC_BUILD_VERSION sdk")});
            continue;
        }
        std::uint32_t platform = 0;
        switch (command.command) {
        case kCmdVersionMinMacOSX: platform = PlatformVersion::kMacOS; break;
        case kCmdVersionMinIPhoneOS: platform = PlatformVersion::kIOS; break;
        case kCmdVersionMinTvOS: platform = PlatformVersion::kTvOS; break;
        case kCmdVersionMinWatchOS: platform = PlatformVersion::kWatchOS; break;
        default: continue;
        }
        // The old commands carry no platform field: an iOS simulator build
        // says LC_VERSION_MIN_IPHONEOS too, only its CPU type tells.
        const std::uint32_t cpu = file.architecture().cpuType;
        if (platform != PlatformVersion::kMacOS &&
            (cpu == Architecture::kCpuTypeX86 || cpu == Architecture::kCpuTypeX86_64)) {
            platform = platform == PlatformVersion::kIOS    ? PlatformVersion::kIOSSimulator
                       : platform == PlatformVersion::kTvOS ? PlatformVersion::kTvOSSimulator
                                                            : PlatformVersion::kWatchOSSimulator;
        }
        versions.push_back({platform, r.u32(8, "LC_VERSION_MIN version"), r.u32(12, "LC_VERSION_MIN sdk")});
    }
    return versions;
}

std::vector<Segment> segments(const MachOFile& file)
{
    std::vector<Segment> out;
    for (const LoadCommand& command : file.loadCommands()) {
        if (command.command != kCmdSegment && command.command != kCmdSegment64) continue;
        const bool wide = command.command == kCmdSegment64;
        const detail::ByteReader r(command.bytes, file.isBigEndian());
        Segment segment;
        segment.name = fixedName(r.slice(8, 16, "segment name"));
        segment.fileSize = wide ? r.u64(48, "segment filesize") : r.u32(36, "segment filesize");
        const std::uint32_t sectionCount = r.u32(wide ? 64 : 48, "segment nsects");
        const std::uint64_t headerSize = wide ? 72 : 56;
        const std::uint64_t sectionSize = wide ? 80 : 68;
        r.require(headerSize, std::uint64_t{sectionCount} * sectionSize, "segment sections");
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t at = headerSize + i * sectionSize;
            segment.sections.push_back(fixedName(r.slice(at, 16, "section name")));
            segment.sectionBytes += wide ? r.u64(at + 40, "section size") : r.u32(at + 36, "section size");
        }
        out.push_back(std::move(segment));
    }
    return out;
}

std::string versionText(std::uint32_t packed)
{
    std::string text = std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xFF);
    if (packed & 0xFF) text += "." + std::to_string(packed & 0xFF);
    return text;
}

} // namespace korvane::macho
