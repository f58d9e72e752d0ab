/*
 * Tests the view model's report-JSON and build-log exports against a scripted scanner and scripted
 * save panels. `scanWithOutput` gives each test a finished scan of /inputs/Demo.ipa whose build
 * log holds the text it is given. The panels record every request and answer from a queue of
 * paths, and `whileSavePanelOpen` runs code while a panel is up, so the tests can change the
 * report or the log mid-export and see which state reaches the file. The last two tests cover a
 * refused write: the error sheet, the untouched old file, and `writeFileAtomically` naming the
 * path it failed on.
 */
#include "app/AppViewModel.h"
#include "app/AtomicFileWrite.h"
#include "core/models/ReportJson.h"
#include "localization/AppLanguage.h"
#include "localization/LanguagePreference.h"
#include "support/TestPaths.h"

#include "AppTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>

namespace korvane {
namespace {

using test::Gate;
using test::ViewModelHarness;
using test::waitUntil;

namespace fs = std::filesystem;

// A finished scan with a report and some output.
void scanWithOutput(ViewModelHarness& h, const std::string& output)
{
    // The scanner streams `output` through `buildLog` before it returns the sample report, so the
    // finished scan's log holds exactly that text.
    h.scanner->onScan = [output](const auto& path, const auto&, auto, auto buildLog) {
        buildLog(output);
        return test::ScriptedScanner::sampleReport(path.string());
    };
    // The input's file name is what the proposed export names start with.
    ASSERT_TRUE(h.drop({h.urlOf("/inputs/Demo.ipa")}));
    ASSERT_TRUE(h.scanToEnd());
}

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(Export, NothingToExportShowsNoPanel)
{
    ViewModelHarness h;
    // No scan has run, so both exports return before asking for a panel and `saveRequests` stays
    // empty.
    h.viewModel->exportReportJSON();
    h.viewModel->exportBuildLog();
    EXPECT_TRUE(h.panels->saveRequests.empty());
    EXPECT_FALSE(h.viewModel->canExportBuildLog());
    EXPECT_FALSE(h.viewModel->canExportReportJSON());
}

TEST(Export, PanelsProposeTheNamesOfThePersistedLanguage)
{
    struct Case {
        AppLanguage language;
        QString reportName;
        QString logName;
    };
    // The input's name and today's date around the table's name.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The stem of the dropped /inputs/Demo.ipa, without its extension.
    const QString input = QStringLiteral("Demo"); // /inputs/Demo.ipa
    for (const Case& c : {Case{AppLanguage::en, input + "-KorvaneReport-" + today + ".json",
                               input + "-KorvaneBuildLog-" + today + ".txt"},
                          Case{AppLanguage::vi, input + "-BaoCao_Korvane-" + today + ".json",
                               input + "-BuildLog_Korvane-" + today + ".txt"}}) {
        SCOPED_TRACE(std::string(rawValue(c.language)));
        ViewModelHarness h;
        scanWithOutput(h, "output\n");
        // The language is stored after the scan, so the names follow the preference read at export
        // time, not the one in force when the scan ran.
        storeLanguage(c.language);
        // No answer is queued, so this panel is cancelled; its request is still recorded and no
        // error follows.
        h.viewModel->exportReportJSON(); // cancelled
        h.viewModel->exportBuildLog();
        ASSERT_EQ(h.panels->saveRequests.size(), 2u);
        EXPECT_EQ(h.panels->saveRequests[0], (SavePanelRequest{c.reportName, SaveContentType::json}));
        EXPECT_EQ(h.panels->saveRequests[1], (SavePanelRequest{c.logName, SaveContentType::plainText}));
        EXPECT_FALSE(h.viewModel->errorPresentation());
    }
}

TEST(Export, WritesTheReportTakenAtTheStartAndTheLogReadAfterThePanel)
{
    ViewModelHarness h;
    test::TemporaryDirectory folder;
    scanWithOutput(h, "first\n");
    // A copy is taken here because the panel callback below drops a new input that replaces the
    // view model's report.
    const ScanReport reportAtStart = *h.viewModel->report();

    // While the report panel is open, a new input replaces the report.
    h.panels->whileSavePanelOpen = [&] { h.drop({h.urlOf("/inputs/Other.app")}); };
    h.panels->saveAnswers.push_back(qpath(folder / "r.json"));
    h.viewModel->exportReportJSON();
    const std::string json = test::readFile(folder / "r.json");
    // The file matches the report from before the panel opened, so the export takes its report at
    // the start, not after the panel returns.
    EXPECT_EQ(json, encodeReport(reportAtStart));
    // Keys appear in the order appPath, inputPath, issues.
    EXPECT_LT(json.find("\"appPath\""), json.find("\"inputPath\""));
    EXPECT_LT(json.find("\"inputPath\""), json.find("\"issues\""));
    // The sample report's path contains /tmp/a.app, and the JSON text escapes each slash as \/.
    EXPECT_NE(json.find(R"(\/tmp\/a.app)"), std::string::npos);

    // While the log panel is open, a flush adds output: the file holds it.
    scanWithOutput(h, "Bi\xe1\xba\xbfn\n");
    Gate release;
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto buildLog) {
        buildLog("more\n");
        release.wait();
        return test::ScriptedScanner::sampleReport(path.string());
    };
    h.viewModel->startScan();
    // The scan is held after its first flush, so the log is not empty and the export is allowed to
    // open its panel.
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->buildLog().isEmpty(); }));
    // Opening the gate while the panel is up lets the scan finish before the export reads the log.
    h.panels->whileSavePanelOpen = [&] {
        release.open();
        waitUntil([&] { return !h.viewModel->isScanning(); });
    };
    h.panels->saveAnswers.push_back(qpath(folder / "log.txt"));
    // A longer file already at the target: reading back exactly "more\n" shows it is replaced
    // whole, with no tail of the old text left over.
    test::writeFile(folder / "log.txt", "an older, longer log file\n");
    h.viewModel->exportBuildLog();
    // Only "more\n": the log holds the current scan's output alone, read after the panel closed.
    EXPECT_EQ(test::readFile(folder / "log.txt"), "more\n");
    EXPECT_FALSE(h.viewModel->errorPresentation());

    // UTF-8 without a byte-order mark.
    scanWithOutput(h, "Bi\xe1\xba\xbfn\n");
    h.panels->whileSavePanelOpen = nullptr;
    h.panels->saveAnswers.push_back(qpath(folder / "vi.txt"));
    h.viewModel->exportBuildLog();
    // Byte-for-byte equality: no byte-order mark is added and the bytes are not re-encoded.
    EXPECT_EQ(test::readFile(folder / "vi.txt"), "Bi\xe1\xba\xbfn\n");
}

TEST(Export, AWriteToAReadOnlyFolderShowsTheErrorAndLeavesTheOldFile)
{
    ViewModelHarness h;
    test::TemporaryDirectory folder;
    scanWithOutput(h, "output\n");

    // Permission bits do not stop root; sysfs refuses new files to anyone.
    const bool root = ::geteuid() == 0;
    // For root, /sys serves as the folder that refuses new files; otherwise a folder made here and
    // then locked.
    const fs::path locked = root ? fs::path("/sys") : folder / "locked";
    if (!root) {
        test::writeFile(locked / "KorvaneReport.json", "old report");
        // Read and execute only: the folder can be listed and the old file read, but no file can
        // be created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    h.panels->saveAnswers.push_back(qpath(locked / "KorvaneReport.json"));
    h.viewModel->exportReportJSON();
    // Write access is restored so the temporary directory can be removed at the end of the test.
    if (!root) fs::permissions(locked, fs::perms::owner_all);

    ASSERT_TRUE(h.viewModel->errorPresentation());
    const ErrorPresentation& error = *h.viewModel->errorPresentation();
    EXPECT_EQ(error.title, "Could Not Save");
    EXPECT_TRUE(error.summary.startsWith("Could not save " + qpath(locked / "KorvaneReport.json") + ": "))
        << error.summary.toStdString();
    // The summary is longer than its prefix, so a reason follows the path.
    EXPECT_GT(error.summary.size(), ("Could not save " + qpath(locked / "KorvaneReport.json") + ": ").size());
    if (!root) {
        EXPECT_EQ(test::readFile(locked / "KorvaneReport.json"), "old report");
        // Exactly one entry remains, so the atomic write left no temporary file beside the old
        // one.
        EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
    }
}

TEST(Export, AtomicWriteNamesTheFileItCouldNotWrite)
{
    test::TemporaryDirectory folder;
    const fs::path target = folder / "missing-folder" / "log.txt";
    try {
        // The parent folder does not exist, so the write must fail.
        writeFileAtomically(qpath(target), "x");
        FAIL() << "expected FileWriteError";
    } catch (const FileWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    // The failed write did not create the missing parent folder.
    EXPECT_FALSE(fs::exists(folder / "missing-folder"));
}

} // namespace
} // namespace korvane
