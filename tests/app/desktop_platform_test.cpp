#include "app/DesktopNotifier.h"
#include "app/QtFilePanels.h"
#include "support/TestPaths.h"

#include "AppTestSupport.h"

#include <QListView>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(DesktopNotifier, NotifyCallMatchesTheNotificationServiceSignature)
{
    const QDBusMessage message = DesktopNotifier::makeNotifyMessage("Scan Complete", "Done.");
    EXPECT_EQ(message.service(), "org.freedesktop.Notifications");
    EXPECT_EQ(message.path(), "/org/freedesktop/Notifications");
    EXPECT_EQ(message.interface(), "org.freedesktop.Notifications");
    EXPECT_EQ(message.member(), "Notify");
    // The service's signature is susssasa{sv}i: a wrong type is refused.
    const QList<QVariant> arguments = message.arguments();
    ASSERT_EQ(arguments.size(), 8);
    const QMetaType expected[] = {
        QMetaType::fromType<QString>(), QMetaType::fromType<uint>(),        QMetaType::fromType<QString>(),
        QMetaType::fromType<QString>(), QMetaType::fromType<QString>(),     QMetaType::fromType<QStringList>(),
        QMetaType::fromType<QVariantMap>(), QMetaType::fromType<int>(),
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(arguments[i].metaType(), expected[i]) << "argument " << i;
    EXPECT_EQ(arguments[0].toString(), "Korvane");
    EXPECT_EQ(arguments[1].toUInt(), 0u); // always a new notification
    EXPECT_EQ(arguments[7].toInt(), -1);  // the server's default time-out
    EXPECT_EQ(arguments[3].toString(), "Scan Complete");
    EXPECT_EQ(arguments[4].toString(), "Done.");
    EXPECT_TRUE(arguments[6].toMap().contains("sound-name"));
}

// The widget dialog with a folder holding a bundle, a project, a plain folder
// and a file.
class InputItemDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder / "Game.app" / "Contents");
        fs::create_directories(folder / "Game.XCODEPROJ");
        fs::create_directories(folder / "Plain");
        test::writeFile(folder / "Game.ipa", "PK");
        dialog.setDirectory(qpath(folder.path()));
    }

    test::TemporaryDirectory folder;
    InputItemDialog dialog;
};

TEST_F(InputItemDialogTest, OpeningAPackageFolderChoosesIt)
{
    for (const char* name : {"Game.app", "Game.XCODEPROJ"}) {
        SCOPED_TRACE(name);
        dialog.selectFile(name);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosenPath(), qpath(folder / name));
        dialog.setResult(QDialog::Rejected);
    }
}

TEST_F(InputItemDialogTest, APlainFolderIsEnteredAndAFileIsChosen)
{
    dialog.selectFile("Plain");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.chosenPath().isEmpty());

    dialog.setDirectory(qpath(folder.path()));
    dialog.selectFile("Game.ipa");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath(), qpath(folder / "Game.ipa"));
}

TEST_F(InputItemDialogTest, DoubleClickingAPackageFolderChoosesIt)
{
    dialog.open();
    auto* list = dialog.findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    QModelIndex bundle;
    ASSERT_TRUE(test::waitUntil([&] {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() == "Game.app") bundle = index;
        }
        return bundle.isValid();
    }));
    list->scrollTo(bundle);
    const QPoint centre = list->visualRect(bundle).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(test::waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath(), qpath(folder / "Game.app"));
}

TEST(PackageFolder, IsADirectoryWithAPackageExtension)
{
    test::TemporaryDirectory folder;
    fs::create_directories(folder / "A.xcworkspace");
    fs::create_directories(folder / ".app");
    test::writeFile(folder / "B.app", "a file, not a bundle");
    EXPECT_TRUE(isPackageFolder(qpath(folder / "A.xcworkspace")));
    EXPECT_TRUE(isPackageFolder(qpath(folder / "A.xcworkspace") + "/"));
    EXPECT_FALSE(isPackageFolder(qpath(folder / ".app")));
    EXPECT_FALSE(isPackageFolder(qpath(folder / "B.app")));
    EXPECT_FALSE(isPackageFolder(qpath(folder / "Missing.app")));
}

} // namespace
} // namespace korvane
