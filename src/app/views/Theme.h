#pragma once

#include "core/models/Severity.h"
#include "localization/RiskGuidance.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>

class QApplication;
class QWidget;

namespace korvane::theme {

// The window's fixed dark look: Fusion, a dark palette and the bundled-font
// family, whatever the desktop's own theme says.
void applyDarkTheme(QApplication& application);

// The family every text uses; it covers Vietnamese diacritics.
QString fontFamily();

QColor white(double opacity);
QColor black(double opacity);
QColor mint();
QColor severityColor(Severity severity);
QColor scoreColor(ScoreColor color);
QColor green();
QColor yellow();
QColor orange();
QColor red();
QColor blue();
// Texts in a severity's colour on the dark surfaces: lighter than the
// severity colours themselves, which are for fills, dots and outlines and
// reach only 3.5:1 as text.
QColor severityText(Severity severity);
// The fill of primary buttons, under white text (5:1 and more).
QColor accent();
// Text on a fill in a severity colour (the severity badges).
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

// A tooltip that shows the text as it is: Qt renders a tooltip that looks
// like markup as markup, so such a text is escaped.
QString plainToolTip(const QString& text);

// Named text styles, in points.
QFont textStyle(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(double pointSize);

} // namespace korvane::theme
