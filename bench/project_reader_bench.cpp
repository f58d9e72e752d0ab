// The Xcode project reader on large generated projects: project.pbxproj
// reading (groups, file references, resources phases, configuration lists)
// and the resolution of every target's build settings. Each benchmark grows
// one dimension; the time per item (items_per_second) should stay flat as
// the argument grows, since every part of the reader is linear.
//
//   ParseProject/T      T targets, each with 200 resources in folders six deep,
//                       its own configurations and 40 settings (XcodeProjectBuilder)
//   ParseDeepGroups/N   N files below a chain of 250 groups with long names,
//                       the shape that once took minutes (every file walked
//                       the whole chain again)
//   ResolveSettings/T   every target's Release settings of ParseProject's project
//   ModifierChain/M     one reference with M modifiers on a 4 KiB value

#include "support/XcodeProjectBuilder.h"
#include "xcodeproject/BuildSettings.h"
#include "xcodeproject/PbxProject.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace korvane;
using namespace korvane::xcode;

std::string largeProject(int targets)
{
    test::XcodeProjectBuilder builder{"Large"};
    builder.ios();
    for (int t = 0; t < targets; ++t) {
        const std::string name = "Target" + std::to_string(t);
        builder.target(name);
        for (int s = 0; s < 40; ++s) {
            builder.targetSetting(name, "SETTING_" + std::to_string(s), "$(PRODUCT_NAME:rfc1034identifier).value" + std::to_string(s));
        }
        builder.targetSetting(name, "PRODUCT_BUNDLE_IDENTIFIER", "com.example.$(TARGET_NAME:lower)");
        for (int r = 0; r < 200; ++r) {
            builder.resourceReference(name, name + "/Resources/a" + std::to_string(r % 3) + "/b" + std::to_string(r % 5) +
                                                "/c/d/e/file" + std::to_string(r) + ".json");
        }
    }
    return builder.pbxproj();
}

std::string deepGroupsProject(int files)
{
    std::string objects;
    auto add = [&](const std::string& id, const std::string& body) { objects += id + " = {" + body + "};\n"; };
    auto ids = [](const std::string& prefix, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += prefix + std::to_string(i) + ", ";
        return out;
    };
    const std::string name(24, 'g');
    constexpr int depth = 250;
    for (int level = 0; level < depth; ++level) {
        const std::string children = level + 1 < depth ? "G" + std::to_string(level + 1) : ids("F", files);
        add("G" + std::to_string(level), "isa = PBXGroup; path = " + name + "; children = (" + children + "); sourceTree = \"<group>\";");
    }
    for (int i = 0; i < files; ++i) {
        add("B" + std::to_string(i), "isa = PBXBuildFile; fileRef = F" + std::to_string(i) + ";");
        add("F" + std::to_string(i), "isa = PBXFileReference; path = f" + std::to_string(i) + ".png; sourceTree = \"<group>\";");
    }
    add("PHASE", "isa = PBXResourcesBuildPhase; files = (" + ids("B", files) + ");");
    add("T0", "isa = PBXNativeTarget; name = T0; productType = \"com.apple.product-type.application\"; buildPhases = (PHASE);");
    add("ROOT", "isa = PBXProject; mainGroup = MAIN; targets = (T0);");
    add("MAIN", "isa = PBXGroup; children = (G0); sourceTree = \"<group>\";");
    return "// !$*UTF8*$!\n{ archiveVersion = 1; objectVersion = 77; objects = {\n" + objects + "}; rootObject = ROOT; }\n";
}

void ParseProject(benchmark::State& state)
{
    const std::string text = largeProject(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Project project = parseProject(text, "/bench/Large.xcodeproj");
        benchmark::DoNotOptimize(project.targets.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ParseProject)->RangeMultiplier(4)->Range(4, 256)->Unit(benchmark::kMillisecond);

void ParseDeepGroups(benchmark::State& state)
{
    const std::string text = deepGroupsProject(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Project project = parseProject(text, "/bench/Deep.xcodeproj");
        benchmark::DoNotOptimize(project.targets.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ParseDeepGroups)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond);

void ResolveSettings(benchmark::State& state)
{
    const Project project = parseProject(largeProject(static_cast<int>(state.range(0))), "/bench/Large.xcodeproj");
    for (auto _ : state) {
        for (const Target& target : project.targets) {
            SettingsRequest request;
            request.project = &project;
            request.target = &target;
            request.configuration = "Release";
            const ResolvedSettings settings = resolveSettings(request);
            benchmark::DoNotOptimize(settings.values.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ResolveSettings)->RangeMultiplier(4)->Range(4, 64)->Unit(benchmark::kMillisecond);

void ModifierChain(benchmark::State& state)
{
    std::string reference = "$(VALUE";
    for (std::int64_t i = 0; i < state.range(0); ++i) reference += i % 2 ? ":lower" : ":upper";
    reference += ")";
    const SettingList settings{{"VALUE", std::string(4096, 'x')}, {"CHAINED", reference}};
    for (auto _ : state) {
        // A stack per run: its work budget covers everything it resolves.
        SettingsStack stack(BuildConditions{"Release", "iphoneos", "arm64"});
        stack.add(settings);
        benchmark::DoNotOptimize(stack.value("CHAINED"));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ModifierChain)->RangeMultiplier(8)->Range(8, 32768)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
