// The desktop application's tests need a QApplication, on the offscreen
// platform so that no window ever reaches a display.
#include "app/views/Theme.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The window's own look, so that screenshots show what users see.
    korvane::theme::applyDarkTheme(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
