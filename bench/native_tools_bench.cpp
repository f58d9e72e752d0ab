// The in-process nm and otool answers against the real LLVM tools on static
// libraries: a generated universal archive (four slices of 120 object files),
// and the static frameworks scripts/fetch-real-bundles.sh fetches when they
// are in its cache (TKLiveSync: Mach-O objects; AdjustSdk: objects with
// embedded bitcode, which nm lists from their LLVM IR).

#include "core/process/DeveloperTools.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "support/ArchiveBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvane;

fs::path realBundles()
{
    if (const char* dir = std::getenv("KORVANE_REAL_BUNDLES")) return dir;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".cache/korvane/real-bundles";
}

const fs::path& generatedLibrary()
{
    static test::TemporaryDirectory dir("korvane-bench-");
    static const fs::path path = [] {
        test::UniversalBuilder fat;
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> architectures = {
            {0x0100000C, 0}, {0x0100000C, 2}, {0x01000007, 3}, {0x01000007, 8}};
        for (const auto& [cpu, sub] : architectures) {
            test::ArchiveBuilder archive;
            for (int i = 0; i < 120; ++i) {
                test::MachOBuilder object;
                object.object();
                if (cpu == 0x01000007) object.x86_64();
                const std::string prefix = "_Thing" + std::to_string(i);
                for (int s = 0; s < 20; ++s) object.definedSymbol(prefix + "_defined" + std::to_string(s));
                for (int s = 0; s < 30; ++s) object.undefinedSymbol("_imported" + std::to_string(s + i % 7));
                archive.member("Thing" + std::to_string(i) + ".o", object);
            }
            fat.slice(archive.build(), cpu, sub);
        }
        const fs::path file = dir / "libGenerated.a";
        test::writeFile(file, fat.build());
        return file;
    }();
    return path;
}

// Arg 0: which file (0 generated, 1 TKLiveSync, 2 AdjustSdk); arg 1: which
// run (0 nm -g -arch all, 1 nm -g, 2 otool -L); arg 2: 0 the real tool, 1 in
// process.
void BM_StaticLibrary(benchmark::State& state)
{
    const fs::path files[] = {
        generatedLibrary(),
        realBundles() / "tns-ios/package/framework/internal/TKLiveSync/TKLiveSync",
        realBundles() / "com.adjust.sdk/package/src/ios/AdjustSdk.framework/AdjustSdk",
    };
    const fs::path file = files[state.range(0)];
    if (!fs::exists(file)) {
        state.SkipWithError("not fetched: run scripts/fetch-real-bundles.sh");
        return;
    }
    const DeveloperTools& tools = DeveloperTools::standard();
    const std::vector<ProcessInvocation> runs = {
        {tools.nm, {"-g", "-arch", "all", file.string()}, std::nullopt, {}},
        {tools.nm, {"-g", file.string()}, std::nullopt, {}},
        {tools.otool, {"-L", file.string()}, std::nullopt, {}},
    };
    const ProcessInvocation& run = runs[static_cast<std::size_t>(state.range(1))];
    auto real = std::make_shared<ProcessRunner>();
    NativeToolRunner native(real, tools);
    ProcessRunning& runner = state.range(2) ? static_cast<ProcessRunning&>(native) : *real;
    state.SetLabel(file.filename().string() + (native.answer(run) ? " (answered in process)" : " (handed on)"));
    for (auto _ : state) {
        const ProcessOutput output = runner.run(run);
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(BM_StaticLibrary)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"file", "run", "native"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
