#pragma once

#include "core/models/Severity.h"
#include "localization/RiskGuidance.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QWidget;

namespace korvane::theme {

// The window's two looks. Every colour below is the current scheme's.
enum class Scheme { dark, light };

// The scheme KORVANE_THEME names ("light" or "dark"), if it names one.
std::optional<Scheme> schemeFromEnvironment();
// The desktop's colour scheme: what the platform says (Qt 6.5 and later),
// else whether the desktop's own window colour is light.
Scheme systemScheme();

// Fusion, the bundled-font family and the palette of the scheme KORVANE_THEME
// names or, without it, of the desktop's scheme, followed live while the
// desktop changes it (Qt 6.5 and later).
void applyTheme(QApplication& application);
// Switches to a scheme now: the application palette and every view that
// follows the theme (see follow()).
void setScheme(Scheme scheme);
Scheme scheme();

// Tells the views that the scheme changed.
class SchemeSignals : public QObject {
    Q_OBJECT
public:
    static SchemeSignals& instance();
signals:
    void schemeChanged();
};

// Runs `apply` now and again at every change of scheme, while `owner` lives:
// where a view sets its colours.
void follow(QObject* owner, std::function<void()> apply);

// The family every text uses; it covers Vietnamese diacritics.
QString fontFamily();

QColor white(double opacity);
QColor black(double opacity);
// The scheme's text and line colour at an opacity: white on dark, a near
// black on light. Translucent fills of it shade a surface in either scheme.
QColor ink(double opacity);
// The sidebar, toolbar and menu bar.
QColor chrome();
// The detail area's gradient, top-left and bottom-right.
QColor backdropStart();
QColor backdropEnd();
// The cards' fill over the backdrop.
QColor cardFill();
// Where build output is shown inside a card.
QColor well();
// Behind the build log.
QColor codeBackground();
QColor mint();
QColor severityColor(Severity severity);
QColor scoreColor(ScoreColor color);
QColor green();
QColor yellow();
QColor orange();
QColor red();
QColor blue();
// Texts in a severity's colour on the scheme's surfaces: on dark, lighter
// than the severity colours themselves, which are for fills, dots and
// outlines and reach only 3.5:1 as text there; on light, darker.
QColor severityText(Severity severity);
// The fill of primary buttons, under white text (5:1 and more).
QColor accent();
// Text on a fill in a severity colour (the severity badges): dark on the
// dark scheme's bright fills, white on the light scheme's deep ones.
QColor onColor();
// The keyboard focus ring: at least 3:1 against every surface it is drawn on.
QColor focusRing();

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

// A pixmap made once per key and kept until the application object goes.
QPixmap cachedPixmap(const QString& key, const std::function<QPixmap()>& make);

// An icon of resources/icons by its symbol name, painted in one colour.
QPixmap symbolPixmap(const QString& symbol, const QColor& color, int size);
QIcon symbolIcon(const QString& symbol, const QColor& color, int size = 16);

// Text colour through the palette: far cheaper than a style sheet for a
// widget made by the hundred.
void setTextColor(QWidget* widget, const QColor& color);

// A text field's colours: its text and placeholder through the palette, then
// its style sheet, which must name no colour (a style sheet colour makes the
// placeholder that colour at half opacity, 3:1 at best).
void styleTextField(QWidget* field, const QColor& text, const QColor& placeholder, const QString& styleSheet);

// A tooltip that shows the text as it is: Qt renders a tooltip that looks
// like markup as markup, so such a text is escaped.
QString plainToolTip(const QString& text);

// Named text styles, in points.
QFont textStyle(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(double pointSize);

} // namespace korvane::theme
