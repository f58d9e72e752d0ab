// The extended bundle checks over a large bundle: an app with 500 nested
// bundles (frameworks, each with a resource bundle, and app extensions) and
// 2,000 files. The checks walk the tree once per rule and read each
// executable's load commands in process; the symbol listing for the UIWebView
// check comes from a runner that answers at once, so the figure is the
// checks' own work. Run with two sizes (a quarter and the full corpus): the
// time per bundle should stay the same.

#include "core/rules/bundle/BundleRules.h"
#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ScriptedProcessRunner.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::BundleBuilder;
using korvane::test::MachOBuilder;

std::string xml(const PlistDictionary& values) { return PropertyList::toXml(PlistValue(values)); }

// `bundles` nested bundles in groups of five (two frameworks, each with a
// resource bundle, and one extension) and four files per bundle: 500
// bundles, 2,000 files.
fs::path writeCorpus(const fs::path& folder, int bundles)
{
    const std::string binary = MachOBuilder{}.arm64().dylib("@rpath/X.framework/X").ios().build();
    const std::string exe = MachOBuilder{}.arm64().executable().ios().build();
    BundleBuilder app{"Large.app"};
    app.ios()
        .infoPlist({{"CFBundleIdentifier", "com.example.large"},
                    {"CFBundleExecutable", "Large"},
                    {"CFBundleName", "Large"},
                    {"CFBundleVersion", "1"},
                    {"CFBundleShortVersionString", "1.0"},
                    {"DTPlatformName", "iphoneos"}})
        .executable("Large", exe);
    for (int group = 0; group < bundles / 5; ++group) {
        for (int k = 0; k < 2; ++k) {
            const std::string name = "F" + std::to_string(group) + "_" + std::to_string(k);
            const std::string root = "Frameworks/" + name + ".framework/";
            app.file(root + "Info.plist", xml({{"CFBundleIdentifier", "com.example.f" + std::to_string(group) + "-" + std::to_string(k)},
                                               {"CFBundleExecutable", name},
                                               {"CFBundleVersion", "1"},
                                               {"CFBundleShortVersionString", "1.0"},
                                               {"MinimumOSVersion", "15.0"}}));
            app.file(root + name, binary, 0755);
            app.file(root + "Resources.bundle/Info.plist", xml({{"CFBundleIdentifier", "com.example.r" + std::to_string(group) + "-" + std::to_string(k)}}));
            for (int r = 0; r < 3; ++r) app.file(root + "Resources.bundle/file" + std::to_string(r) + ".txt", "text");
        }
        const std::string root = "PlugIns/E" + std::to_string(group) + ".appex/";
        app.file(root + "Info.plist", xml({{"CFBundleIdentifier", "com.example.large.e" + std::to_string(group)},
                                           {"CFBundleExecutable", "E"},
                                           {"CFBundleName", "E"},
                                           {"CFBundleDisplayName", "E"},
                                           {"CFBundleVersion", "1"},
                                           {"CFBundleShortVersionString", "1.0"}}));
        app.file(root + "E", exe, 0755);
        for (int r = 0; r < 6; ++r) app.file(root + "resource" + std::to_string(r) + ".txt", "text");
    }
    return app.write(folder);
}

void BM_BundleChecks(benchmark::State& state)
{
    const test::TemporaryDirectory tmp;
    const fs::path app = writeCorpus(tmp.path(), static_cast<int>(state.range(0)));
    ScanContext context;
    context.inputURL = app;
    context.appURL = app;
    context.executableURL = app / "Large";
    context.infoPlist = *PropertyList::readFile(app / "Info.plist").asDictionary();
    context.processRunner = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation&, const StreamCallback&) { return ProcessOutput{}; });
    const EmbeddedBinaryRule binaries;
    const BundleStructureRule structure;
    const BundleVersionRule versions;
    const IpadLaunchRule ipad;
    const AppIconRule icons;
    std::size_t findings = 0;
    for (auto _ : state) {
        for (const ScanRule* rule : std::initializer_list<const ScanRule*>{&binaries, &structure, &versions, &ipad, &icons}) {
            findings += rule->evaluate(context).size();
        }
    }
    benchmark::DoNotOptimize(findings);
    state.counters["bundles"] = static_cast<double>(state.range(0));
    state.counters["per_bundle_us"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_BundleChecks)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
