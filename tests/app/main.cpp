// The desktop application's tests need a QApplication, on the offscreen
// platform so that no window ever reaches a display.
#include "app/views/Theme.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A temporary folder of this run's own, set before any thread starts:
    // the tests look for what scans leave there.
    std::error_code ec;
    std::string privateFolder = (std::filesystem::temp_directory_path(ec) / "korvane-app-test-XXXXXX").string();
    const bool hasPrivateFolder = !ec && ::mkdtemp(privateFolder.data()) != nullptr;
    if (hasPrivateFolder) ::setenv("TMPDIR", privateFolder.c_str(), 1);

    int status = 0;
    {
        QApplication application(argc, argv);
        // The window's own look, so that screenshots show what users see: the
        // dark scheme unless KORVANE_THEME names one, whatever the platform
        // says. Tests of the light scheme switch to it themselves.
        korvane::theme::applyTheme(application);
        if (!korvane::theme::schemeFromEnvironment()) korvane::theme::setScheme(korvane::theme::Scheme::dark);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (hasPrivateFolder) std::filesystem::remove_all(privateFolder, ec);
    return status;
}
