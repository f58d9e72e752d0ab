// What a keyboard user and a low-vision user need from every screen: a
// visible focus on every stop.
#include "WindowTestSupport.h"

#include "app/views/AboutDialog.h"
#include "app/views/DashboardView.h"
#include "app/views/FocusRing.h"
#include "app/views/components/ProgressCard.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using namespace korvane::test;

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb)
{
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of positions along the four sides of `box` at which some pixel of
// a band `depth` pixels deep just outside it differs by 3:1 between the two
// pictures: 1 for a whole ring of 3:1 around the control, 0 for no change.
double ringCoverage(const QImage& focused, const QImage& unfocused, const QRect& box, int depth)
{
    const QRect inside = focused.rect();
    int positions = 0, changed = 0;
    auto probe = [&](QPoint start, QPoint step) {
        bool seen = false, any = false;
        for (int d = 1; d <= depth; ++d) {
            const QPoint p = start + step * d;
            if (!inside.contains(p)) continue;
            seen = true;
            if (contrast(focused.pixel(p), unfocused.pixel(p)) >= 3.0) any = true;
        }
        if (!seen) return; // the window's edge
        ++positions;
        if (any) ++changed;
    };
    for (int x = box.left(); x <= box.right(); ++x) {
        probe({x, box.top()}, {0, -1});
        probe({x, box.bottom()}, {0, 1});
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        probe({box.left(), y}, {-1, 0});
        probe({box.right(), y}, {1, 0});
    }
    return positions == 0 ? 0.0 : double(changed) / positions;
}

QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(), widget->accessibleName());
}

// Tabs through every stop of the window from `start`; at each, the picture
// with the focus there and the picture with no focus at all differ by 3:1
// all around the control.
void expectEveryStopRinged(QWidget* window, QWidget* start, int leastStops)
{
    start->setFocus(Qt::TabFocusReason);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    int stops = 0;
    for (QWidget* now = first; stops < 80; ++stops) {
        QCoreApplication::processEvents();
        const QImage focused = window->grab().toImage();
        now->clearFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = window->grab().toImage();
        const QRect box(now->mapTo(window, QPoint(0, 0)), now->size());
        const QRect seen = box & window->rect();
        if (!seen.isEmpty() && !now->isWindow()) {
            const double coverage = ringCoverage(focused, unfocused, box, FocusRing::gap + FocusRing::width);
            EXPECT_GE(coverage, 0.9) << describe(now).toStdString();
            if (coverage < 0.9 && qEnvironmentVariableIsSet("KORVANE_FOCUS_DUMP")) {
                focused.save(QStringLiteral("/tmp/focus-%1-on.png").arg(stops));
                unfocused.save(QStringLiteral("/tmp/focus-%1-off.png").arg(stops));
            }
        }
        now->setFocus(Qt::TabFocusReason);
        QTest::keyClick(now, Qt::Key_Tab);
        now = QApplication::focusWidget();
        if (!now || now == first) break;
    }
    EXPECT_GE(stops + 1, leastStops);
}

TEST(WindowFocus, EveryStopOnEveryScreenShowsARingOfThreeToOne)
{
    WindowHarness h;
    h.window->show();
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    h.window->dashboard()->progressCard()->setExpanded(true);
    for (ContentView::NavigationItem screen : {ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues,
                                               ContentView::NavigationItem::logs}) {
        SCOPED_TRACE(int(screen));
        h.window->setSelectedNavigation(screen);
        expectEveryStopRinged(h.window.get(), h.window->sidebar(), 6);
    }

    AboutDialog about(h.language);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    expectEveryStopRinged(&about, about.findChild<QPushButton*>(), 1);
}

// The ring follows the keyboard, not the mouse: a click leaves no ring.
TEST(WindowFocus, AClickShowsNoRing)
{
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    h.window->sidebar()->setFocus(Qt::TabFocusReason);
    ASSERT_NE(FocusRing::overlayOf(h.window.get()), nullptr);
    EXPECT_TRUE(FocusRing::overlayOf(h.window.get())->isVisible());
    h.window->sidebar()->setFocus(Qt::MouseFocusReason);
    h.window->languageButton()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(FocusRing::overlayOf(h.window.get())->isVisible());
}

// Every wrapping label that shows has the height its text needs at the width
// it was given.
void expectNoLabelClipped(QWidget* root, const std::string& where)
{
    QCoreApplication::processEvents();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || !label->hasHeightForWidth()) continue;
        if (label->height() <= 0) continue;
        const int needed = label->heightForWidth(label->width());
        EXPECT_LE(needed, label->height()) << where << ": \"" << label->text().left(60).toStdString() << "\" at width "
                                           << label->width();
    }
}

TEST(WindowText, EveryWrappingLabelHasTheHeightItNeedsAtTheMinimumSizeInBothLanguages)
{
    for (AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
        WindowHarness h;
        h.language.setSelectedLanguage(language);
        h.window->resize(ContentView::minimumWidth, ContentView::minimumHeight);
        h.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
        const std::string lang = language == AppLanguage::en ? "en" : "vi";
        auto screens = [&](const std::string& state) {
            for (ContentView::NavigationItem screen :
                 {ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues,
                  ContentView::NavigationItem::logs}) {
                h.window->setSelectedNavigation(screen);
                expectNoLabelClipped(h.window.get(), lang + " " + state + " screen " + std::to_string(int(screen)));
            }
        };
        screens("no report");
        ASSERT_TRUE(h.scanInto(makeReport(0)));
        screens("no findings");
        ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
        h.window->dashboard()->progressCard()->setExpanded(true);
        screens("findings");

        AboutDialog about(h.language);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        about.resize(about.minimumSize());
        EXPECT_EQ(about.size(), QSize(AboutDialog::minimumWidth, AboutDialog::minimumHeight));
        expectNoLabelClipped(&about, lang + " about");
    }
}

} // namespace
} // namespace korvane
