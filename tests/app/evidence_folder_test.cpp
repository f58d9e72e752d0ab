// Show in Folder on the evidence of a finding: offered for what is on disk
// now, never for a path into a scan's removed temporary folder, and opening
// the folder that holds it as the export notice does.
#include "WindowTestSupport.h"

#include "app/views/IssueListView.h"
#include "app/views/components/IssueRowView.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/TestPaths.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace korvane::test;

QString qs(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A bundle scanned where it lies, a project source file beside it, and the
// evidence a scan of them gives; `removedBundle` makes the report's bundle
// the unpacking folder of an .ipa, gone since the scan ended.
struct EvidenceOnDisk {
    TemporaryDirectory folder{"korvane-evidence-"};
    std::filesystem::path bundle = folder / "Demo.app";
    std::filesystem::path source = folder / "Project" / "Sources" / "Keys.swift";
    std::string removedBundle = "/tmp/Korvane_IPA_0F8E2C44-6D1B-4D0A-9A51-2B7C9E1F3A10/Payload/Demo.app";

    EvidenceOnDisk()
    {
        writeFile(bundle / "Info.plist", "<plist/>");
        writeFile(bundle / "Frameworks" / "Tracker.framework" / "Tracker", "binary");
        writeFile(source, "let key = \"AKIA\"");
    }
};

struct Case {
    const char* name;
    std::string evidence;
    std::string expectedFile; // relative to the fixture's folder, empty for none
    bool bundleRemoved = false;
};

TEST(EvidenceFolder, OfferedOnlyForWhatIsOnDiskAndOpensTheFolderHoldingIt)
{
    EvidenceOnDisk disk;
    const std::string bundle = disk.bundle.string();
    const Case cases[] = {
        {"file source relative to a bundle on disk",
         EvidenceCodec::encode("NSAllowsArbitraryLoads", EvidenceCodec::makeSource("Info.plist", std::nullopt, "ATS")),
         "Demo.app/Info.plist"},
        {"absolute path into the bundle with a note after it", bundle + "/Frameworks/Tracker.framework/Tracker uses IDFA",
         "Demo.app/Frameworks/Tracker.framework/Tracker"},
        {"absolute source file outside the bundle", disk.source.string(), "Project/Sources/Keys.swift"},
        {"a plain value", "NSAllowsArbitraryLoads = true", ""},
        {"an absolute path that does not exist", (disk.folder / "Gone.plist").string(), ""},
        {"a path into a removed unpacking folder", disk.removedBundle + "/Info.plist", ""},
        {"file source relative to a removed bundle",
         EvidenceCodec::encode("NSAllowsArbitraryLoads", EvidenceCodec::makeSource("Info.plist", std::nullopt, "ATS")),
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanReport report = makeReport(40, {makeIssue(Severity::warning, "Finding", "privacy_manifest_missing",
                                                      {"NSAllowsArbitraryLoads = true", c.evidence})});
        report.appPath = c.bundleRemoved ? disk.removedBundle : bundle;
        WindowHarness h;
        std::vector<QUrl> opened;
        h.window->openFolder = [&](const QUrl& folder) { opened.push_back(folder); };
        h.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
        ASSERT_TRUE(h.scanInto(report));
        h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
        ASSERT_FALSE(h.window->issueList()->rows().empty());
        IssueRowView* row = h.window->issueList()->rows().front();
        row->setExpanded(true);

        const QString expected = c.expectedFile.empty() ? QString() : qs(disk.folder / c.expectedFile);
        EXPECT_EQ(row->evidenceFiles(), QStringList({QString(), expected}));
        EXPECT_EQ(row->showInFolderButton(0), nullptr);
        EXPECT_FALSE(row->contextMenuTexts(0).contains(QStringLiteral("Show in Folder")));
        EXPECT_EQ(row->contextMenuTexts(1).contains(QStringLiteral("Show in Folder")), !expected.isEmpty());
        QToolButton* reveal = row->showInFolderButton(1);
        if (expected.isEmpty()) {
            EXPECT_EQ(reveal, nullptr);
            continue;
        }
        ASSERT_NE(reveal, nullptr);
        EXPECT_TRUE(reveal->isVisible());
        EXPECT_EQ(reveal->text(), QStringLiteral("Show in Folder"));
        reveal->click();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QFileInfo(expected).absolutePath()));

        h.language.setSelectedLanguage(AppLanguage::vi);
        EXPECT_EQ(reveal->text(), QString::fromUtf8("Mở thư mục chứa"));
        EXPECT_TRUE(row->contextMenuTexts(1).contains(QString::fromUtf8("Mở thư mục chứa")));
    }
}

// The button stays once the card is made again (a scroll, a filter, Expand
// All) and goes with the file: whether it is offered is decided when the
// card's evidence is shown.
TEST(EvidenceFolder, FollowsTheFileWhenTheCardIsMadeAgain)
{
    EvidenceOnDisk disk;
    ScanReport report = makeReport(40, {makeIssue(Severity::warning, "Finding", "privacy_manifest_missing",
                                                  {disk.source.string()})});
    report.appPath = disk.bundle.string();
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    ASSERT_TRUE(h.scanInto(report));
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    h.window->issueList()->setAllExpanded(true);
    ASSERT_NE(h.window->issueList()->rows().front()->showInFolderButton(0), nullptr);

    std::filesystem::remove(disk.source);
    h.window->issueList()->setAllExpanded(true);
    IssueRowView* row = h.window->issueList()->rows().front();
    EXPECT_EQ(row->showInFolderButton(0), nullptr);
    EXPECT_EQ(row->evidenceFiles(), QStringList({QString()}));
}

} // namespace
} // namespace korvane
