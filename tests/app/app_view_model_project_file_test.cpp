// The project file beside the chosen input reaches the desktop scan as it
// reaches the command's: [checks] turns codes off and re-ranks them, [app]
// answers the review checks' questions, and an invalid file is the scan's
// error with its line. Over the real scanner service, on the sample archive
// and on an app that references the advertising identifier.
#include "AppTestSupport.h"

#include "app/KorvaneServiceAdapter.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace korvane::test;

std::optional<Severity> severityOf(const ScanReport& report, const std::string& code)
{
    std::optional<Severity> found;
    for (const ScanIssue& issue : report.issues) {
        if (issue.issueCode == code) found = found ? std::max(*found, issue.severity) : issue.severity;
    }
    return found;
}

TEST(AppViewModelProjectFile, TheFileBesideTheInputShapesTheScan)
{
    const fs::path sample = fs::path(KORVANE_BINARY_DIR) / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(fs::is_regular_file(sample)) << sample;
    TemporaryDirectory tmp{"korvane-project-file-"};

    enum class Input { sample, idfaApp };
    struct FileCase {
        const char* name;
        Input input;
        std::optional<std::string> file;  // korvane.toml beside the input, if any
        bool reviewChecks;
        std::function<void(const AppViewModel&)> expect;
    };
    const auto kidsQuestion = [](std::optional<Severity> expected) {
        return [expected](const AppViewModel& vm) {
            ASSERT_TRUE(vm.report().has_value()) << (vm.errorPresentation() ? vm.errorPresentation()->details.toStdString() : "");
            EXPECT_EQ(severityOf(*vm.report(), "review_kids_category_tracking"), expected);
        };
    };
    const std::vector<FileCase> cases{
        {"no file: the sample's own findings", Input::sample, std::nullopt, false,
         [](const AppViewModel& vm) {
             ASSERT_TRUE(vm.report().has_value());
             EXPECT_EQ(severityOf(*vm.report(), "ats_arbitrary_loads"), Severity::critical);
             EXPECT_TRUE(severityOf(*vm.report(), "hardcoded_secret_detected").has_value());
         }},
        {"[checks] turns a code off and re-ranks another", Input::sample,
         "[checks]\nats_arbitrary_loads = \"off\"\nhardcoded_secret_detected = \"info\"\n", false,
         [](const AppViewModel& vm) {
             ASSERT_TRUE(vm.report().has_value());
             const ScanReport& report = *vm.report();
             EXPECT_FALSE(severityOf(report, "ats_arbitrary_loads").has_value());
             EXPECT_EQ(severityOf(report, "hardcoded_secret_detected"), Severity::info);
             int critical = 0;
             for (const ScanIssue& issue : report.issues) critical += issue.severity == Severity::critical;
             EXPECT_EQ(report.summary.criticalCount, critical);
         }},
        {"an invalid file is the scan's error, with its line", Input::sample, "[app]\nkids_category = \"yes\"\n", true,
         [](const AppViewModel& vm) {
             EXPECT_FALSE(vm.report().has_value());
             ASSERT_TRUE(vm.errorPresentation().has_value());
             const std::string details = vm.errorPresentation()->details.toStdString();
             EXPECT_NE(details.find("korvane.toml:2: kids_category must be true or false"), std::string::npos)
                 << details;
         }},
        {"no answer: the Kids Category question", Input::idfaApp, std::nullopt, true, kidsQuestion(Severity::info)},
        {"Kids Category: critical", Input::idfaApp, "[app]\nkids_category = true\n", true,
         kidsQuestion(Severity::critical)},
        {"not Kids Category: nothing", Input::idfaApp, "[app]\nkids_category = false\n", true,
         kidsQuestion(std::nullopt)},
    };

    int index = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tmp.path() / ("case" + std::to_string(index++));
        fs::create_directories(folder);
        fs::path input;
        if (c.input == Input::sample) {
            input = folder / "KorvaneSample.ipa";
            fs::copy_file(sample, input);
        } else {
            input = BundleBuilder{"Kid.app"}
                        .ios()
                        .infoPlist(PlistDictionary{{"CFBundleIdentifier", std::string("com.example.kid")},
                                                   {"CFBundleExecutable", std::string("Kid")},
                                                   {"CFBundleName", std::string("Kid")}})
                        .executable("Kid", MachOBuilder{}
                                               .arm64()
                                               .executable()
                                               .ios()
                                               .undefinedSymbol("_OBJC_CLASS_$_ASIdentifierManager")
                                               .build())
                        .write(folder);
        }
        if (c.file) std::ofstream(folder / "korvane.toml") << *c.file;

        ViewModelHarness h;
        h.viewModel = std::make_unique<AppViewModel>(KorvaneServiceAdapter::makeDefault(), h.panels, h.notifier);
        h.viewModel->setReviewChecks(c.reviewChecks);
        ASSERT_TRUE(h.drop({h.urlOf(input.string())}));
        h.viewModel->startScan();
        ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isScanning(); }, 180000));
        c.expect(*h.viewModel);
    }
}

} // namespace
} // namespace korvane
