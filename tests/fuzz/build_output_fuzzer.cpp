// The readers of build-tool output on arbitrary text: the JSON and plain
// scheme listings, build settings and the failure summary. None may throw
// anything but a KorvaneError (the listing reader's refusals), crash or
// misbehave under the sanitizers; the summary always ends with one of its two
// notes and keeps at most 30 matching or 80 last lines.
#include "core/models/KorvaneError.h"
#include "core/services/ProjectBuilder.h"
#include "core/services/XcodeListResponse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace korvane;

namespace {

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "build output: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    XcodeListResponse::decode(text);
    ProjectBuilder::parseSchemesFromJSONOutput(text);

    for (const char* key : {"SDKROOT", "SUPPORTED_PLATFORMS", ""}) {
        const std::string value = ProjectBuilder::buildSettingValue(key, text);
        if (value.size() > text.size()) fault("a setting value longer than its text");
    }

    const std::string summary = ProjectBuilder::summarizedBuildFailure(text);
    const std::string_view matching = "\n\n[Korvane] Full xcodebuild log is available in Build Logs tab.";
    const std::string_view last = "\n\n[Korvane] Build failed without explicit 'error:' lines; showing last log lines.";
    if (!summary.ends_with(matching) && !summary.ends_with(last)) fault("summary without its note");
    const std::size_t lines = std::count(summary.begin(), summary.end(), '\n') - 2 + 1;
    if (lines > 80) fault("summary keeps " + std::to_string(lines) + " lines");
    if (summary.ends_with(matching) && lines > 30) fault("summary keeps more than 30 matching lines");
    return 0;
}
