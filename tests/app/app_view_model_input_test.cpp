#include "app/AppViewModel.h"
#include "core/models/KorvaneError.h"

#include "AppTestSupport.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using test::Gate;
using test::ViewModelHarness;
using test::waitUntil;

struct SchemeState {
    QStringList availableSchemes;
    std::optional<QString> selectedScheme;
    bool isLoadingSchemes;
    bool canScan;
};

void expectSchemes(const AppViewModel& vm, const SchemeState& expected)
{
    EXPECT_EQ(vm.availableSchemes(), expected.availableSchemes);
    EXPECT_EQ(vm.selectedScheme(), expected.selectedScheme);
    EXPECT_EQ(vm.isLoadingSchemes(), expected.isLoadingSchemes);
    EXPECT_EQ(vm.canScan(), expected.canScan);
}

TEST(AppViewModelDrop, TakesTheFirstLocalFileUrlOnly)
{
    ViewModelHarness h;
    EXPECT_FALSE(h.viewModel->acceptDroppedItems(nullptr));
    EXPECT_FALSE(h.drop({}));
    QMimeData text;
    text.setText("/inputs/Demo.ipa");
    EXPECT_FALSE(h.viewModel->acceptDroppedItems(&text));
    EXPECT_FALSE(h.drop({QUrl("https://example.com/Demo.ipa")}));
    EXPECT_TRUE(h.viewModel->inputURL().isEmpty());

    EXPECT_TRUE(h.drop({QUrl("https://example.com/x.ipa"), h.urlOf("/inputs/First.ipa"),
                        h.urlOf("/inputs/Second.app"), h.urlOf("/inputs/Third.app")}));
    EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/inputs/First.ipa"));

    // A type that cannot be scanned is refused at once, as the open panel
    // refuses it, and the current input stays.
    for (const char* path : {"/inputs/archive.zip", "/inputs/notes", "/inputs/App.APP.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(h.drop({h.urlOf(path)}));
        EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/inputs/First.ipa"));
        ASSERT_TRUE(h.viewModel->errorPresentation());
        EXPECT_EQ(h.viewModel->errorPresentation()->title, QStringLiteral("Unsupported Input"));
        EXPECT_TRUE(h.viewModel->errorPresentation()->details.contains(QString::fromUtf8(path)));
        h.viewModel->dismissError();
    }
    EXPECT_TRUE(h.drop({h.urlOf("/inputs/Upper.IPA")}));
    EXPECT_FALSE(h.viewModel->errorPresentation());
    EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/inputs/Upper.IPA"));
    EXPECT_TRUE(h.viewModel->canScan());
}

TEST(AppViewModelDrop, IsRefusedWhileScanning)
{
    ViewModelHarness h;
    Gate release;
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto) {
        release.wait();
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf("/inputs/Demo.ipa")}));
    h.viewModel->startScan();
    EXPECT_FALSE(h.drop({h.urlOf("/inputs/Other.ipa")}));
    h.panels->openAnswers.push_back("/inputs/Other.ipa");
    h.viewModel->pickInputFile();
    EXPECT_EQ(h.panels->openPanelsShown, 0);
    h.viewModel->refreshSchemes();
    EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/inputs/Demo.ipa"));
    EXPECT_TRUE(h.viewModel->isScanning());
    release.open();
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isScanning(); }));
    EXPECT_TRUE(h.viewModel->report());
}

TEST(AppViewModelPick, AcceptsScannableTypesInAnyCaseAndRefusesOthers)
{
    struct Case {
        const char* name;
        bool sandboxed;
        std::optional<QString> picked;
        bool accepted;
        QString summary; // of the refusal
    };
    const QString plainSummary = "Please choose a .xcodeproj, .xcworkspace, .app, or .ipa file.";
    const QString sandboxSummary = "In TestFlight/App Store builds, please choose only a .app or .ipa file.";
    const std::vector<Case> cases = {
        {"upper-case archive", false, "/in/Game.IPA", true, {}},
        {"bundle", false, "/in/Game.app", true, {}},
        {"workspace", false, "/in/Game.xcworkspace", true, {}},
        {"ZIP archive", false, "/in/Game.zip", false, plainSummary},
        {"no extension", false, "/in/Game", false, plainSummary},
        {"project in the sandbox", true, "/in/Game.xcodeproj", false, sandboxSummary},
        {"bundle in the sandbox", true, "/in/Game.app", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h(c.sandboxed);
        ASSERT_TRUE(h.drop({h.urlOf("/in/Previous.ipa")}));
        h.panels->openAnswers.push_back(c.picked);
        h.viewModel->pickInputFile();
        EXPECT_EQ(h.panels->openPanelsShown, 1);
        if (c.accepted) {
            EXPECT_EQ(h.viewModel->inputURL(), QUrl::fromLocalFile(*c.picked));
            EXPECT_FALSE(h.viewModel->errorPresentation());
        } else {
            EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/in/Previous.ipa"));
            ASSERT_TRUE(h.viewModel->errorPresentation());
            EXPECT_EQ(h.viewModel->errorPresentation()->title, "Unsupported Input");
            EXPECT_EQ(h.viewModel->errorPresentation()->summary, c.summary);
            EXPECT_EQ(h.viewModel->errorPresentation()->details, "Selected: " + *c.picked);
        }
    }
}

TEST(AppViewModelPick, CancellingChangesNothing)
{
    ViewModelHarness h;
    ASSERT_TRUE(h.drop({h.urlOf("/in/Previous.ipa")}));
    h.panels->openAnswers.push_back(std::nullopt);
    h.viewModel->pickInputFile();
    EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/in/Previous.ipa"));
    EXPECT_FALSE(h.viewModel->errorPresentation());
}

TEST(AppViewModelSchemes, ListingSelectsAndGatesTheScan)
{
    ViewModelHarness h;
    Gate release;
    h.scanner->onSchemes = [&](const auto&) {
        release.wait();
        return std::vector<std::string>{"Main", "MainTests"};
    };
    ASSERT_TRUE(h.drop({h.urlOf("/p/App.xcodeproj")}));
    EXPECT_TRUE(h.viewModel->shouldShowSchemePicker());
    expectSchemes(*h.viewModel, {{}, std::nullopt, true, false});
    release.open();
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
    expectSchemes(*h.viewModel, {{"Main", "MainTests"}, "Main", false, true});

    // The picker's choice goes to the scan.
    h.viewModel->setSelectedScheme("MainTests");
    ASSERT_TRUE(h.scanToEnd());
    ASSERT_EQ(h.scanner->scanCalls().size(), 1u);
    EXPECT_EQ(h.scanner->scanCalls()[0].preferredScheme, "MainTests");

    // A reload keeps the choice when it is still listed.
    h.scanner->onSchemes = [](const auto&) { return std::vector<std::string>{"Main", "MAINTESTS"}; };
    h.viewModel->refreshSchemes();
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
    expectSchemes(*h.viewModel, {{"Main", "MAINTESTS"}, "MAINTESTS", false, true});
}

TEST(AppViewModelSchemes, SelectionCarriesOverToTheNextProjectInTheListsSpelling)
{
    struct Case {
        const char* name;
        std::optional<QString> before;
        std::vector<std::string> listed;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"same name in another case", "main", {"Other", "Main"}, "Main"},
        {"not listed: the first", "first", {"Other", "Main"}, "Other"},
        {"empty list", "main", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        Gate release;
        h.scanner->onSchemes = [&](const std::filesystem::path& path) -> std::vector<std::string> {
            if (path.filename() == "First.xcodeproj") return {"first", "main"};
            release.wait();
            return c.listed;
        };
        ASSERT_TRUE(h.drop({h.urlOf("/p/First.xcodeproj")}));
        ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
        h.viewModel->setSelectedScheme(c.before);

        ASSERT_TRUE(h.drop({h.urlOf("/p/Second.xcworkspace")}));
        // While the new list loads, the old one and its selection stay.
        expectSchemes(*h.viewModel, {{"first", "main"}, c.before, true, false});
        release.open();
        ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
        EXPECT_EQ(h.viewModel->selectedScheme(), c.expected);
        EXPECT_TRUE(h.viewModel->canScan());
    }
}

TEST(AppViewModelSchemes, FailureShowsTheErrorAndStillAllowsAScan)
{
    ViewModelHarness h;
    h.scanner->onSchemes = [](const auto&) -> std::vector<std::string> {
        throw KorvaneError::processFailed("/usr/bin/xcodebuild -list", "\n  \nxcodebuild: error: no project");
    };
    ASSERT_TRUE(h.drop({h.urlOf("/p/App.xcodeproj")}));
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
    expectSchemes(*h.viewModel, {{}, std::nullopt, false, true});
    ASSERT_TRUE(h.viewModel->errorPresentation());
    EXPECT_EQ(h.viewModel->errorPresentation()->summary, "Command failed: /usr/bin/xcodebuild -list");
    EXPECT_EQ(h.viewModel->errorPresentation()->title, "Could Not List Schemes");
}

TEST(AppViewModelSchemes, ALateListingForAnEarlierInputIsDiscarded)
{
    for (bool listingFails : {false, true}) {
        SCOPED_TRACE(listingFails ? "failure" : "success");
        ViewModelHarness h;
        Gate release;
        h.scanner->onSchemes = [&](const std::filesystem::path& path) -> std::vector<std::string> {
            if (path.filename() == "Old.xcodeproj") {
                release.wait();
                if (listingFails) throw KorvaneError::buildFailed("late");
                return {"OldScheme"};
            }
            return {"NewScheme"};
        };
        ASSERT_TRUE(h.drop({h.urlOf("/p/Old.xcodeproj")}));
        ASSERT_TRUE(h.drop({h.urlOf("/p/New.xcodeproj")}));
        ASSERT_TRUE(waitUntil([&] { return h.viewModel->availableSchemes() == QStringList{"NewScheme"}; }));
        ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
        release.open();
        ASSERT_TRUE(waitUntil([&] { return h.scanner->listedInputs().size() == 2; }));
        // Give the late result every chance to be applied.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        expectSchemes(*h.viewModel, {{"NewScheme"}, "NewScheme", false, true});
        EXPECT_FALSE(h.viewModel->errorPresentation());
    }
}

TEST(AppViewModelSchemes, NonProjectInputsHaveNoSchemes)
{
    ViewModelHarness h;
    h.scanner->onSchemes = [](const auto&) { return std::vector<std::string>{"Main"}; };
    ASSERT_TRUE(h.drop({h.urlOf("/p/App.xcodeproj")}));
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isLoadingSchemes(); }));
    ASSERT_EQ(h.viewModel->selectedScheme(), "Main");

    ASSERT_TRUE(h.drop({h.urlOf("/p/App.app")}));
    EXPECT_FALSE(h.viewModel->shouldShowSchemePicker());
    expectSchemes(*h.viewModel, {{}, std::nullopt, false, true});
    h.viewModel->refreshSchemes(); // nothing to list
    EXPECT_FALSE(h.viewModel->isLoadingSchemes());
    EXPECT_EQ(h.scanner->listedInputs().size(), 1u);
}

} // namespace
} // namespace korvane
