// The Xcode project readers on arbitrary bytes: the same input is read as a
// project.pbxproj, as a workspace's contents.xcworkspacedata and as an
// .xcscheme. XcodeFileError (and SettingsError, for resolution past its work
// cap) are the only allowed failures. Whatever project is
// read has its build settings resolved for each target and configuration
// (without base xcconfig files, so nothing is read from disk): references,
// modifiers, conditions and cycles must all end, within the resolver's caps.
#include "xcodeproject/BuildSettings.h"
#include "xcodeproject/PbxProject.h"
#include "xcodeproject/Schemes.h"
#include "xcodeproject/Workspace.h"
#include "xcodeproject/XcodeFileError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvane::xcode;

namespace {

void resolveAll(Project project)
{
    for (BuildConfiguration& c : project.configurations.configurations) c.baseConfigurationFile.reset();
    for (Target& t : project.targets) {
        for (BuildConfiguration& c : t.configurations.configurations) c.baseConfigurationFile.reset();
    }
    std::size_t resolved = 0;
    for (const Target& target : project.targets) {
        for (const BuildConfiguration& config : project.configurations.configurations) {
            if (++resolved > 8) return;
            SettingsRequest request;
            request.project = &project;
            request.target = &target;
            request.configuration = config.name;
            request.overrides = {{"CODE_SIGNING_ALLOWED", "NO"}};
            const ResolvedSettings settings = resolveSettings(request);
            (void)settings.stack.expand("$(PRODUCT_NAME:rfc1034identifier).$(EXECUTABLE_NAME:c99extidentifier)");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        resolveAll(parseProject(text, "/nonexistent/Fuzz.xcodeproj"));
    } catch (const XcodeFileError&) {
    } catch (const SettingsError&) {
    }
    try {
        (void)parseWorkspace(text, "/nonexistent/Fuzz.xcworkspace");
    } catch (const XcodeFileError&) {
    }
    try {
        (void)parseScheme(text, "Fuzz", "/nonexistent/Fuzz.xcscheme", "/nonexistent");
    } catch (const XcodeFileError&) {
    }
    return 0;
}
