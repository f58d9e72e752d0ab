// The hardcoded-secrets scanner over the strings output of real iOS
// frameworks (the npm packages that scripts/fetch-real-bundles.sh caches), as
// the rule scans it: SecretLineScanner::matchingLines over the whole output.
// The output is made once by the product's own in-process strings; a
// framework that is not there is skipped with a message. Real frameworks hold
// no credentials, so the planted rows add a credential-shaped line (or a near
// miss) after every 500th line, for the cost of the lines that go to the
// expressions. Bytes processed are the strings output's, so the rate is per
// megabyte of output scanned.

#include "core/process/NativeToolRunner.h"
#include "core/rules/SecretLineScanner.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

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

// Lines a credential scan meets in the strings of an app that holds some (none real).
const char* const plantedLines[] = {
    "AKIAIOSFODNN7EXAMPLE",
    "Authorization: Bearer sk_live_4eC39HqLyjWDarjtT1zdp7dcXYZ",
    "{\"apiKey\": \"q8Zr2LmX4vT9wK1p\", \"region\": \"eu\"}",
    "clientSecret = @\"Zr2LmX4vT9wK1pQ8\"",
    "ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3z5A",
    "-----BEGIN RSA PRIVATE KEY-----",
    "\"token\": \"YOUR_TOKEN_HERE\"",     // a placeholder: no match
    "api_key=short",                      // too short: no match
};

// The strings output of one framework, made once, with the planted lines
// when asked; nothing when the framework is missing.
const std::optional<std::string>& stringsOutput(const Framework& framework, bool planted)
{
    static std::map<std::pair<std::string, bool>, std::optional<std::string>> made;
    const auto key = std::make_pair(std::string(framework.name), planted);
    const auto found = made.find(key);
    if (found != made.end()) return found->second;
    std::optional<std::string> output;
    const fs::path file = realBundlesFolder() / framework.path;
    if (fs::is_regular_file(file)) output = NativeToolRunner::stringsOfFile(file);
    if (output && planted) {
        std::string mixed;
        std::size_t line = 0;
        std::size_t plantedCount = 0;
        for (std::size_t at = 0; at < output->size();) {
            const std::size_t end = std::min(output->find('\n', at), output->size() - 1);
            mixed.append(*output, at, end + 1 - at);
            if (++line % 500 == 0) {
                mixed += plantedLines[plantedCount++ % std::size(plantedLines)];
                mixed += '\n';
            }
            at = end + 1;
        }
        output = std::move(mixed);
    }
    return made.emplace(key, std::move(output)).first->second;
}

// range(0): the framework; range(1): 1 for the extended patterns; range(2):
// 1 for the planted lines.
void BM_SecretScanOfStrings(benchmark::State& state)
{
    const Framework& framework = frameworks[state.range(0)];
    const bool extended = state.range(1) != 0;
    const std::optional<std::string>& output = stringsOutput(framework, state.range(2) != 0);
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
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"framework", "extended", "planted"})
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
