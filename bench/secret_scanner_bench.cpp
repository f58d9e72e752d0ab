// The hardcoded-secrets scanner over the strings output of real iOS
// frameworks (the npm packages that scripts/fetch-real-bundles.sh caches),
// line by line as the rule reads it. The output is made at start-up by the
// product's own in-process strings; a framework that is not there is skipped
// with a message. Bytes processed are the strings output's, so the rate is
// per megabyte of output scanned. Lines are matched as the rule matches them,
// with SecretLineScanner::matchingLines over the whole output.

#include "core/process/NativeToolRunner.h"
#include "core/rules/SecretLineScanner.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace korvane;

fs::path realBundlesFolder()
{
    if (const char* set = std::getenv("KORVANE_REAL_BUNDLES"); set && *set) return set;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache/korvane/real-bundles";
}

struct Framework {
    const char* name;
    const char* path; // inside the real-bundles folder
};

const Framework frameworks[] = {
    {"NativeScript", "tns-ios/package/framework/internal/NativeScript.framework/NativeScript"},
    {"SmartlookAnalytics",
     "cordova-plugin-smartlook/package/src/ios/SmartlookAnalytics.xcframework/ios-arm64/"
     "SmartlookAnalytics.framework/SmartlookAnalytics"},
    {"AdjustSdk", "com.adjust.sdk/package/src/ios/AdjustSdk.framework/AdjustSdk"},
};

// The strings output of one framework, made once; nothing when it is missing.
const std::optional<std::string>& stringsOutput(const Framework& framework)
{
    static std::map<std::string, std::optional<std::string>> made;
    const auto found = made.find(framework.name);
    if (found != made.end()) return found->second;
    std::optional<std::string> output;
    const fs::path file = realBundlesFolder() / framework.path;
    if (fs::is_regular_file(file)) output = NativeToolRunner::stringsOfFile(file);
    return made.emplace(framework.name, std::move(output)).first->second;
}

// range(0): the framework; range(1): 1 for the extended patterns.
void BM_SecretScanOfStrings(benchmark::State& state)
{
    const Framework& framework = frameworks[state.range(0)];
    const bool extended = state.range(1) != 0;
    const std::optional<std::string>& output = stringsOutput(framework);
    if (!output) {
        state.SkipWithError((std::string(framework.name) +
                             " missing; run scripts/fetch-real-bundles.sh")
                                .c_str());
        return;
    }
    state.SetLabel(framework.name);
    SecretLineScanner scanner(extended);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = scanner.matchingLines(*output).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["matching_lines"] = static_cast<double>(hits);
    state.counters["output_MB"] = static_cast<double>(output->size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(output->size()));
}
BENCHMARK(BM_SecretScanOfStrings)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"framework", "extended"})
    ->Unit(benchmark::kMillisecond);

// Making a scanner: compiling the expressions and laying out the anchor
// search. Some rules make one for each value they show.
void BM_SecretScannerSetUp(benchmark::State& state)
{
    const bool extended = state.range(0) != 0;
    for (auto _ : state) {
        SecretLineScanner scanner(extended);
        benchmark::DoNotOptimize(&scanner);
    }
}
BENCHMARK(BM_SecretScannerSetUp)->ArgName("extended")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
