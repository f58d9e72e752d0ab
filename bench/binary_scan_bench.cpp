// A full scan of a large .ipa against its floor: the time the object-file
// tools alone need. The corpus is an .ipa with 40 frameworks and about 300 MB
// of binaries (mostly random bytes, as compiled code looks to the strings
// extractor, plus planted strings). The floor is one strings run and one
// nm -g run per binary through the real ProcessRunner, two at a time; the
// scan is KorvaneService::scan with the default rules. The figures to watch
// are the ratios scan / floor and rule phase / floor; the difference between
// them is mostly the unpacking of the archive. BM_CancelToReturn cancels the
// same scan in its stages and measures how soon it returns.
//
// BM_ScanAgainstDecompression also has a realistic row (real:1): an .ipa
// whose binaries are copies of real iOS Mach-O files (the npm packages that
// scripts/fetch-real-bundles.sh caches), deflated with zip's default level as
// Xcode exports, so unpacking inflates and the strings extractor meets the
// printable-string density of real code. It is built once into
// ~/.cache/korvane/bench (never part of the tree); when the real files are
// missing the row is skipped with a message.

#include "core/process/RuntimeEnvironment.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/models/CancellationToken.h"
#include "core/models/ScanProgress.h"
#include "core/services/KorvaneService.h"
#include "core/process/DeveloperTools.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvane;

constexpr int frameworkCount = 40;
constexpr std::size_t frameworkBytes = 7 * 1024 * 1024;
constexpr std::size_t mainExecutableBytes = 18 * 1024 * 1024;

std::string noise(std::size_t size, std::uint64_t seed)
{
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            bytes[i + k] = static_cast<char>(state >> (8 * k));
        }
    }
    return bytes;
}

std::string binary(test::MachOBuilder builder, int index, std::size_t size)
{
    builder.randomCstrings(96 * 1024, static_cast<std::uint64_t>(index) + 1)
        .cstring("Framework " + std::to_string(index) + " ready")
        .definedSymbol("_framework_entry_" + std::to_string(index));
    if (index % 10 == 3) builder.cstring("ptrace(PT_DENY_ATTACH) failed");
    if (index % 13 == 5) builder.cstring("apiKey = benchKey" + std::to_string(index) + "abcdefghijkl");
    const std::string head = builder.build();
    builder.rawData(noise(size > head.size() ? size - head.size() : 0, static_cast<std::uint64_t>(index) + 7));
    return builder.build();
}

struct Corpus {
    test::TemporaryDirectory folder{"korvane-bench-"};
    fs::path ipa;
    std::vector<fs::path> binaries; // in an unpacked copy, for the floor
    std::size_t totalBytes = 0;
};

Corpus& corpus()
{
    static Corpus made;
    static const bool ready = [] {
        test::MachOBuilder main;
        main.executable().ios().loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit");
        for (int i = 0; i < frameworkCount; ++i) {
            main.loadDylib("@rpath/F" + std::to_string(i) + ".framework/F" + std::to_string(i));
        }
        const std::string mainBytes = binary(main, 1000, mainExecutableBytes);
        made.totalBytes += mainBytes.size();

        test::BundleBuilder bundle{"Bench.app"};
        bundle.infoPlist({{"CFBundleExecutable", "Bench"},
                          {"CFBundleIdentifier", "com.example.bench"},
                          {"CFBundleName", "Bench"},
                          {"CFBundleShortVersionString", "1.0"},
                          {"CFBundleVersion", "1"},
                          {"MinimumOSVersion", "15.0"}})
            .executable("Bench", mainBytes);
        for (int i = 0; i < frameworkCount; ++i) {
            const std::string name = "F" + std::to_string(i);
            std::string bytes =
                binary(test::MachOBuilder{}.dylib("@rpath/" + name + ".framework/" + name).ios(), i, frameworkBytes);
            made.totalBytes += bytes.size();
            bundle.framework(name, std::move(bytes), PlistDictionary{{"CFBundleExecutable", name}});
        }

        const fs::path app = bundle.write(made.folder / "unpacked");
        made.binaries.push_back(app / "Bench");
        for (int i = 0; i < frameworkCount; ++i) {
            const std::string name = "F" + std::to_string(i);
            made.binaries.push_back(app / "Frameworks" / (name + ".framework") / name);
        }
        made.ipa = test::IpaBuilder{}.bundle(bundle).write(made.folder / "Bench.ipa");
        return true;
    }();
    (void)ready;
    return made;
}

// The realistic corpus: a Runner.app whose main executable and 40
// frameworks are copies of real Mach-O files (universal and thin dylibs,
// static frameworks), about 350 MB unpacked, zipped with deflate.
fs::path realBundlesFolder()
{
    if (const char* set = std::getenv("KORVANE_REAL_BUNDLES"); set && *set) return set;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache/korvane/real-bundles";
}

struct RealCorpus {
    fs::path ipa;
    std::string missing; // why the row cannot run, when it cannot
    std::size_t unpackedBytes = 0;
};

RealCorpus& realCorpus()
{
    static RealCorpus made;
    static const bool ready = [] {
        const fs::path real = realBundlesFolder();
        const fs::path smartlook = real / "cordova-plugin-smartlook/package/src/ios/SmartlookAnalytics.xcframework";
        const fs::path mainBinary = real / "tns-ios/package/framework/internal/NativeScript.framework/NativeScript";
        // Ten frameworks' binaries, repeated four times.
        const std::vector<fs::path> cycle = {
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
            real / "tns-ios/package/framework/internal/TKLiveSync/TKLiveSync",
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
            real / "com.adjust.sdk/package/src/ios/AdjustSdk.framework/AdjustSdk",
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
            real / "tns-ios/package/framework/internal/TKLiveSync/TKLiveSync",
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
            smartlook / "ios-arm64/SmartlookAnalytics.framework/SmartlookAnalytics",
            smartlook / "ios-arm64_x86_64-simulator/SmartlookAnalytics.framework/SmartlookAnalytics",
        };
        for (const fs::path& source : cycle) {
            if (!fs::is_regular_file(source)) made.missing = source.string();
        }
        if (!fs::is_regular_file(mainBinary)) made.missing = mainBinary.string();
        if (!made.missing.empty()) {
            made.missing = "real Mach-O files missing (" + made.missing + "); run scripts/fetch-real-bundles.sh";
            return false;
        }
        for (int i = 0; i < frameworkCount; ++i) made.unpackedBytes += fs::file_size(cycle[i % cycle.size()]);
        made.unpackedBytes += fs::file_size(mainBinary);

        const char* home = std::getenv("HOME");
        const fs::path cache = fs::path(home ? home : "/tmp") / ".cache/korvane/bench";
        made.ipa = cache / "Runner-real-v1.ipa";
        if (fs::is_regular_file(made.ipa)) return true;

        // The bundle with placeholder binaries, then the real bytes copied
        // over them (never held in memory), then zip -r (deflate, level 6).
        test::TemporaryDirectory work{"korvane-bench-real-"};
        test::BundleBuilder bundle{"Runner.app"};
        bundle.infoPlist({{"CFBundleExecutable", "Runner"},
                          {"CFBundleIdentifier", "com.example.runner"},
                          {"CFBundleName", "Runner"},
                          {"CFBundleShortVersionString", "1.0"},
                          {"CFBundleVersion", "1"},
                          {"MinimumOSVersion", "15.0"}})
            .executable("Runner", "x");
        for (int i = 0; i < frameworkCount; ++i) {
            const std::string name = "F" + std::to_string(i);
            bundle.framework(name, "x", PlistDictionary{{"CFBundleExecutable", name}});
        }
        const fs::path app = bundle.write(work.path() / "Payload");
        fs::copy_file(mainBinary, app / "Runner", fs::copy_options::overwrite_existing);
        for (int i = 0; i < frameworkCount; ++i) {
            const std::string name = "F" + std::to_string(i);
            fs::copy_file(cycle[i % cycle.size()], app / "Frameworks" / (name + ".framework") / name,
                          fs::copy_options::overwrite_existing);
        }
        fs::create_directories(cache);
        const fs::path partial = made.ipa.string() + ".partial";
        fs::remove(partial);
        const std::string command =
            "cd '" + work.path().string() + "' && zip -q -r -X '" + partial.string() + "' Payload";
        if (std::system(command.c_str()) != 0 || !fs::is_regular_file(partial)) {
            made.missing = "cannot zip the realistic .ipa (is zip installed?)";
            return false;
        }
        fs::rename(partial, made.ipa);
        return true;
    }();
    (void)ready;
    return made;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double floorSeconds(const std::vector<fs::path>& binaries)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    std::vector<ProcessInvocation> jobs;
    for (const auto& b : binaries) {
        jobs.push_back({tools.strings, {b.string()}, std::nullopt, {}});
        jobs.push_back({tools.nm, {"-g", b.string()}, std::nullopt, {}});
    }
    ProcessRunner runner;
    std::atomic<std::size_t> next = 0;
    auto worker = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) benchmark::DoNotOptimize(runner.run(jobs[i]));
    };
    const auto start = std::chrono::steady_clock::now();
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    return seconds(std::chrono::steady_clock::now() - start);
}

void BM_ScanAgainstToolFloor(benchmark::State& state)
{
    Corpus& c = corpus();
    const KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
    double scanTotal = 0;
    double floorTotal = 0;
    double extractTotal = 0;
    double rulesTotal = 0;
    for (auto _ : state) {
        floorTotal += floorSeconds(c.binaries);

        // Stage notices split the scan: unpacking ends at "Reading bundle
        // metadata", the rule phase runs from "Running scanning rules" to
        // "Computing risk score".
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stages;
        const auto start = std::chrono::steady_clock::now();
        const ScanReport report = service.scan(c.ipa, std::nullopt, [&](const ScanProgress& p) {
            stages.emplace_back(p.stage, std::chrono::steady_clock::now());
        });
        const auto end = std::chrono::steady_clock::now();
        auto at = [&](const std::string& stage) {
            for (const auto& [name, time] : stages) {
                if (name == stage) return time;
            }
            return end;
        };
        scanTotal += seconds(end - start);
        extractTotal += seconds(at("Reading bundle metadata") - start);
        rulesTotal += seconds(at("Computing risk score") - at("Running scanning rules"));
        state.SetIterationTime(seconds(end - start));
        if (report.issues.empty()) state.SkipWithError("the scan found none of the planted findings");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["binaries"] = static_cast<double>(c.binaries.size());
    state.counters["MB"] = static_cast<double>(c.totalBytes) / 1e6;
    state.counters["floor_s"] = floorTotal / n;
    state.counters["scan_s"] = scanTotal / n;
    state.counters["unpack_s"] = extractTotal / n;
    state.counters["rules_s"] = rulesTotal / n;
    state.counters["ratio"] = scanTotal / floorTotal;
    state.counters["rules_ratio"] = rulesTotal / floorTotal;
}

BENCHMARK(BM_ScanAgainstToolFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One decompression pass of the archive: unzip -p into /dev/null.
double decompressionSeconds(const fs::path& ipa)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string unzip = DeveloperTools::standard().unzip.string();
    const std::string archive = ipa.string();
    char* argv[] = {const_cast<char*>(unzip.c_str()), const_cast<char*>("-p"), const_cast<char*>(archive.c_str()),
                    nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, unzip.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + unzip);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds(std::chrono::steady_clock::now() - start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The full scan of the large .ipa against one decompression pass of the same
// archive, run alternately, five of each; the figure to watch is the ratio of
// the medians. The scan uses the runner the command uses (native answers
// unless KORVANE_NATIVE_TOOLS=0). Arguments: extended 1 for
// --extended-checks, 2 for --extended-checks --review-checks; real 1 for the
// realistic corpus of real Mach-O files, 0 for the synthetic one. The peak
// memory is the process's (the corpus building included: bench/binary_scan.sh
// runs each row in its own process).
void BM_ScanAgainstDecompression(benchmark::State& state)
{
    const bool realistic = state.range(1) == 1;
    fs::path ipa;
    if (realistic) {
        const RealCorpus& r = realCorpus();
        if (!r.missing.empty()) {
            state.SkipWithError(("realistic row skipped: " + r.missing).c_str());
            for (auto _ : state) {
            }
            return;
        }
        ipa = r.ipa;
        state.counters["unpacked_MB"] = static_cast<double>(r.unpackedBytes) / 1e6;
    } else {
        ipa = corpus().ipa;
        state.counters["unpacked_MB"] = static_cast<double>(corpus().totalBytes) / 1e6;
    }
    const bool extended = state.range(0) >= 1;
    RuleEngine rules = extended ? RuleEngine::makeExtended() : RuleEngine::makeDefault();
    if (state.range(0) == 2) rules = RuleEngine::withReviewChecks(rules);
    const KorvaneService service(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()), std::move(rules),
                                 RiskScorer{});
    constexpr int rounds = 5;
    std::vector<double> scans;
    std::vector<double> passes;
    std::size_t findings = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            passes.push_back(decompressionSeconds(ipa));
            const auto start = std::chrono::steady_clock::now();
            const ScanReport report = service.scan(ipa, std::nullopt);
            scans.push_back(seconds(std::chrono::steady_clock::now() - start));
            findings = report.issues.size();
            // The synthetic corpus plants findings; the real binaries may
            // or may not give any.
            if (!realistic && report.issues.empty()) state.SkipWithError("the scan found none of the planted findings");
        }
        state.SetIterationTime(median(scans));
    }
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["ipa_MB"] = static_cast<double>(fs::file_size(ipa)) / 1e6;
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["scan_med_s"] = median(scans);
    state.counters["unzip_med_s"] = median(passes);
    state.counters["ratio"] = median(scans) / median(passes);
    state.counters["self_peak_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
    state.counters["child_peak_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
}

BENCHMARK(BM_ScanAgainstDecompression)
    ->ArgNames({"extended", "real"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Runs passed to the real runner, counted; with the scan's token, the runs
// that arrive after the cancel are counted apart.
class CountingRunner final : public ProcessRunning {
public:
    CountingRunner(std::shared_ptr<ProcessRunning> inner, CancellationToken token)
        : inner_(std::move(inner)), token_(std::move(token))
    {
    }
    std::atomic<int> late{0};

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& stream) override
    {
        if (token_.isCancelled()) ++late;
        return inner_->run(invocation, stream);
    }
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override
    {
        if (token_.isCancelled()) ++late;
        return inner_->runShared(invocation);
    }

private:
    std::shared_ptr<ProcessRunning> inner_;
    CancellationToken token_;
};

// Cancel during the scan of the large .ipa, as the app cancels (the token,
// then the running tools ended until the scan returns): the time from the
// cancel to the scan's return, its folder removed, and the tool runs that
// arrived after the cancel (runs let through the gate just before it).
// Arguments: the stage whose start the cancel follows, after `delay_ms`:
// 0 "Extracting .ipa" (the unpacking and the warm-up), 1 "Running scanning
// rules". KORVANE_UNPACKER=unzip and KORVANE_NATIVE_TOOLS=0 measure the
// paths through outside tools.
void BM_CancelToReturn(benchmark::State& state)
{
    Corpus& c = corpus();
    const char* stage = state.range(0) == 0 ? "Extracting .ipa" : "Running scanning rules";
    const auto delay = std::chrono::milliseconds(state.range(1));
    std::vector<double> latencies;
    int late = 0;
    int finishedFirst = 0;
    for (auto _ : state) {
        CancellationToken cancel;
        auto runner = std::make_shared<CountingRunner>(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()), cancel);
        const KorvaneService service(runner, RuleEngine::makeDefault(), RiskScorer{});
        std::atomic<bool> reached = false;
        std::atomic<bool> done = false;
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            while (!reached && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (done) return;
            std::this_thread::sleep_for(delay);
            cancelledAt = std::chrono::steady_clock::now();
            // As the app does: no tool starts any more, and the running
            // ones are ended.
            cancel.cancel();
            while (!done) {
                ProcessRunner::endRunningChildren(std::chrono::milliseconds(500));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        try {
            service.scan(c.ipa, std::nullopt, [&](const ScanProgress& p) {
                if (p.stage == stage) reached = true;
            }, {}, cancel);
            ++finishedFirst;
        } catch (const OperationCancelled&) {
            latencies.push_back(seconds(std::chrono::steady_clock::now() - cancelledAt));
        }
        done = true;
        canceller.join();
        late += runner->late.load();
        state.SetIterationTime(latencies.empty() ? 0 : latencies.back());
    }
    state.counters["ipa_MB"] = static_cast<double>(fs::file_size(c.ipa)) / 1e6;
    state.counters["cancel_to_return_max_ms"] =
        latencies.empty() ? 0 : 1000 * *std::max_element(latencies.begin(), latencies.end());
    state.counters["cancel_to_return_med_ms"] = latencies.empty() ? 0 : 1000 * median(latencies);
    state.counters["runs_after_cancel"] = late;
    state.counters["finished_before_cancel"] = finishedFirst;
}

BENCHMARK(BM_CancelToReturn)
    ->ArgNames({"stage", "delay_ms"})
    ->Args({0, 0})
    ->Args({0, 100})
    ->Args({0, 250})
    ->Args({1, 0})
    ->Args({1, 30})
    ->Args({1, 80})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

// The scan runs in this process, set up as the korvane command sets itself up.
int main(int argc, char** argv)
{
    korvane::RuntimeEnvironment::returnLargeBlocksToTheSystem();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
