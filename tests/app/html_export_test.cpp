// The HTML export beside the JSON report and the build log: the same writer
// as the command's --format html, the same save panel and atomic write.
#include "app/AppViewModel.h"
#include "localization/AppLanguage.h"
#include "localization/LanguagePreference.h"
#include "reports/ReportWriters.h"
#include "support/TestPaths.h"

#include "AppTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane {
namespace {

using test::ViewModelHarness;
namespace fs = std::filesystem;

// One scan, then one HTML export per language into the same folder, then a failed write.
TEST(HtmlExport, ProposesTheLanguagesNameAndWritesThePageInThatLanguage)
{
    ViewModelHarness h;
    h.viewModel->exportReportHTML();
    // With no report yet, the export asks for no panel.
    EXPECT_TRUE(h.panels->saveRequests.empty()) << "no report, no panel";

    h.scanner->onScan = [](const auto& path, const auto&, auto, auto) {
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf("/inputs/Demo.ipa")}));
    ASSERT_TRUE(h.scanToEnd());
    test::TemporaryDirectory folder;
    struct Case {
        AppLanguage language;
        QString name;
    };
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (const Case& c : {Case{AppLanguage::en, "Demo-KorvaneReport-" + today + ".html"},
                          Case{AppLanguage::vi, "Demo-BaoCao_Korvane-" + today + ".html"}}) {
        SCOPED_TRACE(std::string(rawValue(c.language)));
        // The language is stored before each export; the proposed name and the rendered page both
        // follow it.
        storeLanguage(c.language);
        const fs::path file = folder / c.name.toStdString();
        // A file already at the target, so the comparison below shows that the new page replaced
        // it.
        test::writeFile(file, "an older file");
        // Earlier requests are cleared so each case sees exactly its own one.
        h.panels->saveRequests.clear();
        h.panels->saveAnswers.push_back(QString::fromStdString(file.string()));
        h.viewModel->exportReportHTML();
        ASSERT_EQ(h.panels->saveRequests.size(), 1u);
        EXPECT_EQ(h.panels->saveRequests[0], (SavePanelRequest{c.name, SaveContentType::html}));
        // The file holds exactly what `renderHtmlReport` gives for the current report and the
        // selected language.
        EXPECT_EQ(test::readFile(file), reports::renderHtmlReport(*h.viewModel->report(), c.language));
        EXPECT_FALSE(h.viewModel->errorPresentation());
    }

    // A folder that cannot take the file: the error sheet, as for the JSON report.
    storeLanguage(AppLanguage::en);
    // A folder under the root that does not exist, so the write fails and the error sheet shows
    // the path.
    h.panels->saveAnswers.push_back(QStringLiteral("/nonexistent-folder/KorvaneReport.html"));
    h.viewModel->exportReportHTML();
    ASSERT_TRUE(h.viewModel->errorPresentation());
    EXPECT_TRUE(h.viewModel->errorPresentation()->summary.startsWith("Could not save /nonexistent-folder/KorvaneReport.html"))
        << h.viewModel->errorPresentation()->summary.toStdString();
}

} // namespace
} // namespace korvane
