// What a keyboard user and a low-vision user need from every screen: a
// visible focus on every stop.
#include "WindowTestSupport.h"

#include "app/views/AboutDialog.h"
#include "app/views/DashboardView.h"
#include "app/views/FocusRing.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"
#include "app/views/IssueListView.h"

#include <QApplication>
#include <QImage>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace korvane {
namespace {

using namespace korvane::test;

// Turns a 0–255 colour component into linear light: small values are divided by 12.92, larger ones
// follow a 2.4 power curve. For 128, c ≈ 0.502 and ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance, from 0 for black to 1 for white; green weighs about ten times as much as
// blue.
double luminance(QRgb rgb)
{
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// Symmetric in a and b, from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05)
// = 21. The 0.05 keeps the ratio finite when one colour is black.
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
    // Points probed outside the image are skipped, so a control touching the window's edge is
    // judged only on the sides that can show a ring.
    const QRect inside = focused.rect();
    int positions = 0, changed = 0;
    // Walks `depth` pixels outward from one edge pixel of the box; the position counts only if at
    // least one of those pixels lies in the image, and it counts as changed if any of them differs
    // by at least 3:1 between the pictures.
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
    // Each column is probed upward from the top edge and downward from the bottom one, and each
    // row outward from the left and right edges, so a 10×4 box wholly inside the image gives 2×10
    // + 2×4 = 28 positions. Corners are probed only straight out, never diagonally.
    for (int x = box.left(); x <= box.right(); ++x) {
        probe({x, box.top()}, {0, -1});
        probe({x, box.bottom()}, {0, 1});
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        probe({box.left(), y}, {-1, 0});
        probe({box.right(), y}, {1, 0});
    }
    // No positions means every probe fell outside the image; that counts as no ring rather than
    // dividing by zero.
    return positions == 0 ? 0.0 : double(changed) / positions;
}

// Class name, object name and accessible name, so a failure names the control that lacks a ring.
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
    // Clearing first makes setFocus deliver a fresh focus-in with the keyboard reason, even if
    // `start` already held the focus.
    start->clearFocus();
    start->setFocus(Qt::TabFocusReason);
    // The focus may land on a widget other than `start`, e.g. its focus proxy, so the tour starts
    // and ends at whatever actually took the focus.
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    int stops = 0;
    // The 80-stop cap ends the loop if the tab chain never comes back to the first stop.
    for (QWidget* now = first; stops < 80; ++stops) {
        QCoreApplication::processEvents();
        const QImage focused = window->grab().toImage();
        now->clearFocus();
        QCoreApplication::processEvents();
        // The two grabs differ only in whether `now` has focus, so any change around the box comes
        // from its focus indication.
        const QImage unfocused = window->grab().toImage();
        const QRect box(now->mapTo(window, QPoint(0, 0)), now->size());
        const QRect seen = box & window->rect();
        // Controls wholly outside the window, and controls that are windows themselves and so
        // absent from this grab, are skipped but still count as stops.
        if (!seen.isEmpty() && !now->isWindow()) {
            // A band gap + width pixels deep covers both the space between control and ring and
            // the ring's stroke.
            const double coverage = ringCoverage(focused, unfocused, box, FocusRing::gap + FocusRing::width);
            EXPECT_GE(coverage, 0.9) << describe(now).toStdString();
            // With KORVANE_FOCUS_DUMP set, both pictures of each failing stop are saved under /tmp
            // for inspection.
            if (coverage < 0.9 && qEnvironmentVariableIsSet("KORVANE_FOCUS_DUMP")) {
                focused.save(QStringLiteral("/tmp/focus-%1-on.png").arg(stops));
                unfocused.save(QStringLiteral("/tmp/focus-%1-off.png").arg(stops));
            }
        }
        // clearFocus above removed the focus, so it is given back with the keyboard reason before
        // Tab moves it on.
        now->setFocus(Qt::TabFocusReason);
        QTest::keyClick(now, Qt::Key_Tab);
        now = QApplication::focusWidget();
        if (!now || now == first) break;
    }
    // The last loop pass breaks before incrementing, so the stops visited are stops + 1: a chain
    // of three gives stops = 2.
    EXPECT_GE(stops + 1, leastStops);
}

// How a test shows a scheme: the window made in it, or made in the other one
// and switched once it shows a report, as when the desktop changes its scheme.
struct SchemeCase {
    theme::Scheme scheme;
    // True when the window is made in the other scheme and switched to this one after it shows a
    // report.
    bool switchedLive;
};

// The scheme's name, followed by "SwitchedLive" for the live cases, gives four distinct test
// names.
std::string caseName(const SchemeCase& c)
{
    return std::string(schemeName(c.scheme)) + (c.switchedLive ? "SwitchedLive" : "");
}

// Made in each scheme, and switched into each from the other.
const SchemeCase schemeCases[] = {
    {theme::Scheme::dark, false}, {theme::Scheme::light, false},
    {theme::Scheme::light, true}, {theme::Scheme::dark, true}};

class WindowScheme : public ::testing::TestWithParam<SchemeCase> {
protected:
    theme::Scheme scheme() const { return GetParam().scheme; }
    theme::Scheme other() const { return scheme() == theme::Scheme::light ? theme::Scheme::dark : theme::Scheme::light; }
    // The scheme the window is made in.
    theme::Scheme initial() const { return GetParam().switchedLive ? other() : scheme(); }
    // Switches to the scheme under test, if the case switches live.
    void switchIfLive()
    {
        // Only live cases change the scheme; events are processed in both, so anything pending is
        // delivered before the checks.
        if (GetParam().switchedLive) theme::setScheme(scheme());
        QCoreApplication::processEvents();
    }
};

// Values and name generator together, as the last two arguments of INSTANTIATE_TEST_SUITE_P.
#define SCHEME_CASES                                                                                                   \
    ::testing::ValuesIn(schemeCases), [](const ::testing::TestParamInfo<SchemeCase>& info) { return caseName(info.param); }

TEST_P(WindowScheme, EveryStopOnEveryScreenShowsARingOfThreeToOne)
{
    SchemeScope shown(initial());
    WindowHarness h;
    h.window->show();
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    // The report comes before switchIfLive, so a live switch happens while the report and the
    // expanded progress card are on screen.
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    h.window->dashboard()->progressCard()->setExpanded(true);
    switchIfLive();
    for (ContentView::NavigationItem screen : {ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues,
                                               ContentView::NavigationItem::logs}) {
        SCOPED_TRACE(int(screen));
        h.window->setSelectedNavigation(screen);
        // Every screen's tour starts at the sidebar and must visit at least six stops.
        expectEveryStopRinged(h.window.get(), h.window->sidebar(), 6);
    }

    AboutDialog about(h.language);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The About dialog is its own window, so it gets its own tour, starting at its push button and
    // needing only one stop.
    expectEveryStopRinged(&about, about.findChild<QPushButton*>(), 1);
}

// The ring follows the keyboard, not the mouse: a click leaves no ring, a
// key brings it back.
TEST(WindowFocus, AClickHidesTheRingAndAKeyShowsIt)
{
    WindowHarness h;
    h.window->show();
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    h.window->sidebar()->setFocus(Qt::TabFocusReason);
    // The sidebar may hold the focus already, so that no focus event comes:
    // a key is what says the keyboard is in use.
    QTest::keyClick(h.window->sidebar(), Qt::Key_Down);
    // The ring is a single overlay on the window; it must exist once the keyboard has been used.
    const QWidget* ring = FocusRing::overlayOf(h.window.get());
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // A left click at the centre of the first sidebar item, a place that takes focus without the
    // keyboard.
    QTest::mouseClick(h.window->sidebar()->viewport(), Qt::LeftButton, {},
                      h.window->sidebar()->visualItemRect(h.window->sidebar()->item(0)).center());
    EXPECT_FALSE(ring->isVisible());
    QTest::keyClick(h.window->sidebar(), Qt::Key_Down);
    EXPECT_TRUE(ring->isVisible());
}

// Every wrapping label that shows has the height its text needs at the width
// it was given.
void expectNoLabelClipped(QWidget* root, const std::string& where)
{
    // Processes pending events so layouts settle before heights are read.
    QCoreApplication::processEvents();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Hidden labels, empty ones and those whose height does not depend on width are skipped;
        // zero-height ones are skipped below.
        if (!label->isVisible() || label->text().isEmpty() || !label->hasHeightForWidth()) continue;
        if (label->height() <= 0) continue;
        // The height the text needs at the label's current width must fit in the height it has:
        // text needing three lines at 200 pixels fails in a label two lines tall.
        const int needed = label->heightForWidth(label->width());
        EXPECT_LE(needed, label->height()) << where << ": \"" << label->text().left(60).toStdString() << "\" at width "
                                           << label->width();
    }
}

// Per language: three states × three screens, all at the window's minimum size, then the About
// dialog at its own minimum.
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
        // Shrunk to its minimum, which must equal the dialog's declared minimum constants, so the
        // labels are judged at the narrowest size it allows.
        about.resize(about.minimumSize());
        EXPECT_EQ(about.size(), QSize(AboutDialog::minimumWidth, AboutDialog::minimumHeight));
        expectNoLabelClipped(&about, lang + " about");
    }
}

// What a text looks like where it is drawn: the colour most of the box has
// (the surface) and, of the rest, the pixel farthest from it in contrast
// (the core of a glyph).
struct Drawn {
    // The most frequent colour in the box.
    QRgb surface = 0;
    // The colour farthest from the surface in contrast; starts equal to the surface, a ratio of 1.
    QRgb ink = 0;
    double ratio() const { return contrast(surface, ink); }
};

// Alpha is forced to opaque so colours differing only in alpha count together. Ties for the
// surface keep the colour met first in map order, the lowest RGB value, since the comparison is
// strict. Black text on white gives surface white, ink black, ratio 21.
Drawn drawnIn(const QImage& image, const QRect& box)
{
    std::map<QRgb, int> counts;
    const QRect area = box & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    Drawn drawn;
    int most = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            most = count;
            drawn.surface = rgb;
        }
    }
    drawn.ink = drawn.surface;
    for (const auto& [rgb, count] : counts) {
        // ratio() uses the current ink, so each colour must beat the best found so far; a single
        // pixel can set the ink.
        if (contrast(rgb, drawn.surface) > drawn.ratio()) drawn.ink = rgb;
    }
    return drawn;
}

bool isLarge(const QFont& font)
{
    // Pixel-sized fonts are converted at 0.75 points per pixel: 24 px gives 18 pt, large; 19 px
    // bold gives 14.25 pt, large only because it is bold.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18 || (points >= 14 && font.weight() >= QFont::Bold);
}

// Every text of the window as drawn: 4.5:1 against its surface, 3:1 when
// large.
void expectReadableTexts(QWidget* window, const std::string& where)
{
    QCoreApplication::processEvents();
    // One grab serves every text, so all are judged in the same frame.
    const QImage image = window->grab().toImage();
    auto check = [&](QWidget* widget, const QString& text, const QRect& box) {
        if (!widget->isVisible() || text.trimmed().isEmpty() || box.isEmpty()) return;
        // Only what is wholly in view: a card half scrolled away is judged
        // when it is shown.
        if (widget->visibleRegion() != QRegion(widget->rect())) return;
        const Drawn drawn = drawnIn(image, box);
        // Large text needs 3:1, other text 4.5:1.
        const double least = isLarge(widget->font()) ? 3.0 : 4.5;
        EXPECT_GE(drawn.ratio(), least) << where << ": \"" << text.left(50).toStdString() << "\" "
                                        << widget->metaObject()->className() << " ink "
                                        << QColor(drawn.ink).name().toStdString() << " on "
                                        << QColor(drawn.surface).name().toStdString();
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Disabled labels are skipped, as are disabled buttons and edits below.
        if (!label->isEnabled()) continue;
        // contentsRect leaves out the label's frame and margins, so only the area where text is
        // drawn is counted.
        const QRect box(label->mapTo(window, label->contentsRect().topLeft()), label->contentsRect().size());
        check(label, label->text(), box);
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isEnabled()) continue;
        // Two pixels are trimmed from each side so the button's outermost pixels stay out of the
        // colour count.
        check(button, button->text(), QRect(button->mapTo(window, QPoint(0, 0)), button->size()).adjusted(2, 2, -2, -2));
    }
    // Line edits' placeholders while empty (the searches).
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        // Edits holding text are skipped; only an empty edit's placeholder is checked.
        if (!edit->isEnabled() || !edit->text().isEmpty()) continue;
        check(edit, edit->placeholderText(), QRect(edit->mapTo(window, QPoint(0, 0)), edit->size()).adjusted(3, 3, -3, -3));
    }
    // Text views: their text, or their placeholder while empty.
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        QString text;
        // Only plain and rich text edits are checked; other scroll areas, such as lists, are
        // skipped. Their viewport is the box, so scroll bars stay out of the count.
        if (auto* plain = qobject_cast<QPlainTextEdit*>(area))
            text = plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
        else if (auto* rich = qobject_cast<QTextEdit*>(area))
            text = rich->toPlainText().isEmpty() ? rich->placeholderText() : rich->toPlainText();
        else
            continue;
        QWidget* view = area->viewport();
        check(area, text, QRect(view->mapTo(window, QPoint(0, 0)), view->size()));
    }
}

TEST_P(WindowScheme, EveryTextMeetsFourAndAHalfToOneOnItsSurface)
{
    SchemeScope shown(initial());
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    auto screens = [&](const std::string& state) {
        for (ContentView::NavigationItem screen :
             {ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues,
              ContentView::NavigationItem::logs}) {
            h.window->setSelectedNavigation(screen);
            expectReadableTexts(h.window.get(), state + " screen " + std::to_string(int(screen)));
        }
    };
    // Live cases skip the screens without a report: before the switch the window is still in the
    // other scheme, which the non-live cases cover.
    if (!GetParam().switchedLive) screens("no report");
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    h.window->dashboard()->progressCard()->setExpanded(true);
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    // Every row is expanded so the evidence texts are checked as well.
    for (IssueRowView* row : h.window->issueList()->rows()) row->setExpanded(true);
    switchIfLive();
    screens("findings");
}

// A window switched to a scheme while it shows a report looks as one made in
// that scheme: every view follows the change.
class WindowSchemeSwitch : public WindowScheme {};

TEST_P(WindowSchemeSwitch, ASwitchedWindowLooksAsOneMadeInTheScheme)
{
    // Both windows get the same report, the same expanded card and the same screen, so only the
    // way each reached the scheme can differ.
    auto showReport = [](WindowHarness& h, ContentView::NavigationItem screen) {
        h.window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
        ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
        h.window->dashboard()->progressCard()->setExpanded(true);
        h.window->setSelectedNavigation(screen);
        if (screen == ContentView::NavigationItem::issues) h.window->issueList()->rows().front()->setExpanded(true);
    };
    for (ContentView::NavigationItem screen : {ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues,
                                               ContentView::NavigationItem::logs}) {
        SCOPED_TRACE(int(screen));
        QImage made, switched;
        {
            // Made directly in the scheme under test.
            SchemeScope shown(scheme());
            WindowHarness h;
            showReport(h, screen);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            made = h.window->grab().toImage();
        }
        {
            // Made in the other scheme and switched after the report shows; only live cases are
            // instantiated for this suite.
            SchemeScope shown(initial());
            WindowHarness h;
            showReport(h, screen);
            switchIfLive();
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            switched = h.window->grab().toImage();
        }
        // Both harnesses open at the same default size, so differing sizes mean a layout change.
        ASSERT_EQ(made.size(), switched.size());
        int differing = 0;
        QRect where;
        for (int y = 0; y < made.height(); ++y) {
            for (int x = 0; x < made.width(); ++x) {
                if (made.pixel(x, y) == switched.pixel(x, y)) continue;
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_EQ(differing, 0) << "within " << where.x() << "," << where.y() << " " << where.width() << "x"
                                << where.height();
        // With KORVANE_SCHEME_DUMP set, the differing area with a 4-pixel margin is saved
        // magnified 16 times, along with both full pictures.
        if (differing > 0 && qEnvironmentVariableIsSet("KORVANE_SCHEME_DUMP")) {
            const QRect crop = where.adjusted(-4, -4, 4, 4);
            made.copy(crop).scaled(crop.size() * 16).save(QStringLiteral("/tmp/scheme-made-crop-%1.png").arg(int(screen)));
            switched.copy(crop).scaled(crop.size() * 16).save(QStringLiteral("/tmp/scheme-switched-crop-%1.png").arg(int(screen)));
            made.save(QStringLiteral("/tmp/scheme-made-%1.png").arg(int(screen)));
            switched.save(QStringLiteral("/tmp/scheme-switched-%1.png").arg(int(screen)));
        }
    }
}

// A menu's disabled items are drawn dimmer than its enabled ones, which meet
// 4.5:1.
TEST_P(WindowScheme, DisabledMenuItemsAreDimmerThanEnabledOnes)
{
    SchemeScope shown(initial());
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    switchIfLive();
    QMenu* file = nullptr;
    for (QAction* action : h.window->menuBar()->actions()) {
        // The menu is found by what it holds, the run-scan action, not by its title, so the lookup
        // works in either language.
        if (action->menu() && action->menu()->actions().contains(h.window->runScanAction())) file = action->menu();
    }
    ASSERT_NE(file, nullptr);
    // Opened at 20,20 in window coordinates, mapped to the screen.
    file->popup(h.window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    const QImage image = file->grab().toImage();
    double dimmestEnabled = 100, brightestDisabled = 0;
    int enabled = 0, disabled = 0;
    for (QAction* action : file->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty()) continue;
        // Each item's box is trimmed by 4 pixels left and right and 2 top and bottom, so
        // neighbouring items and the menu border stay out of the count.
        const double ratio = drawnIn(image, file->actionGeometry(action).adjusted(4, 2, -4, -2)).ratio();
        if (action->isEnabled()) {
            ++enabled;
            dimmestEnabled = std::min(dimmestEnabled, ratio);
        } else {
            ++disabled;
            brightestDisabled = std::max(brightestDisabled, ratio);
        }
    }
    file->close();
    ASSERT_GT(enabled, 0);
    ASSERT_GT(disabled, 0); // nothing to run or export yet
    EXPECT_GE(dimmestEnabled, 4.5);
    // Every disabled item must show less contrast than the dimmest enabled one.
    EXPECT_LT(brightestDisabled, dimmestEnabled);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WindowScheme, SCHEME_CASES);
// Only the two live cases: a window made in a scheme would trivially match itself.
INSTANTIATE_TEST_SUITE_P(Schemes, WindowSchemeSwitch,
                         ::testing::Values(SchemeCase{theme::Scheme::light, true}, SchemeCase{theme::Scheme::dark, true}),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) { return caseName(info.param); });

// KORVANE_THEME overrides the desktop's scheme; anything but a scheme's name
// leaves the choice to the desktop.
TEST(WindowSchemeChoice, TheEnvironmentNamesASchemeOrLeavesItToTheDesktop)
{
    // The variable's value and whether it was set are saved so the environment can be restored at
    // the end.
    const QByteArray saved = qgetenv("KORVANE_THEME");
    const bool wasSet = qEnvironmentVariableIsSet("KORVANE_THEME");
    // Names are expected to be matched ignoring case and surrounding spaces; an empty value,
    // "system" and "lighter" must leave the choice to the desktop.
    const std::pair<const char*, std::optional<theme::Scheme>> cases[] = {
        {"light", theme::Scheme::light}, {"dark", theme::Scheme::dark}, {" Light ", theme::Scheme::light},
        {"DARK", theme::Scheme::dark},   {"", std::nullopt},            {"system", std::nullopt},
        {"lighter", std::nullopt}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        qputenv("KORVANE_THEME", value);
        EXPECT_EQ(theme::schemeFromEnvironment(), expected);
    }
    qunsetenv("KORVANE_THEME");
    // An unset variable also leaves the choice to the desktop.
    EXPECT_EQ(theme::schemeFromEnvironment(), std::nullopt);
    // Restored only if it was set before; otherwise it stays unset. EXPECT failures do not end the
    // test, so this line is always reached.
    if (wasSet) qputenv("KORVANE_THEME", saved);
}

} // namespace
} // namespace korvane
