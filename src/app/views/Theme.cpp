#include "app/views/Theme.h"

#include "app/views/FocusRing.h"

#include <QTextDocument>

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStyleHints>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QWidget>

static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace korvane::theme {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

QString fontFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"DejaVu Sans", "Noto Sans"}) {
            if (families.contains(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
        }
        return QApplication::font().family();
    }();
    return family;
}

namespace {

Scheme current = Scheme::dark;
// The desktop's window colour, read before the window's own palette
// replaces it.
std::optional<bool> desktopWindowIsLight;

bool light() { return current == Scheme::light; }

QPalette paletteFor(Scheme scheme)
{
    const bool isLight = scheme == Scheme::light;
    const QColor window = isLight ? rgb(0.94, 0.95, 0.965) : rgb(0.11, 0.13, 0.18);
    const QColor button = isLight ? rgb(0.985, 0.988, 0.992) : rgb(0.20, 0.23, 0.30);
    // Light, Midlight, Dark, Mid and Shadow derived from the button colour,
    // so that Fusion's bevels and frames suit either scheme.
    QPalette p(button, window);
    const QColor text = isLight ? rgb(0.07, 0.09, 0.13, 0.92) : white(0.92);
    const QColor dimmed = isLight ? rgb(0.07, 0.09, 0.13, 0.40) : white(0.35);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, isLight ? rgb(1, 1, 1) : rgb(0.08, 0.09, 0.12));
    p.setColor(QPalette::AlternateBase, isLight ? rgb(0.96, 0.965, 0.975) : rgb(0.14, 0.16, 0.21));
    p.setColor(QPalette::ToolTipBase, isLight ? rgb(0.99, 0.99, 0.995) : rgb(0.16, 0.18, 0.24));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, isLight ? rgb(0, 0, 0) : rgb(1, 1, 1));
    p.setColor(QPalette::Highlight, isLight ? rgb(0.0, 0.40, 0.85) : rgb(0.04, 0.52, 1.0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, isLight ? rgb(0.0, 0.33, 0.75) : rgb(0.35, 0.65, 1.0));
    p.setColor(QPalette::PlaceholderText, isLight ? rgb(0.07, 0.09, 0.13, 0.62) : white(0.5));
    p.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    p.setColor(QPalette::Disabled, QPalette::Button, isLight ? rgb(0.92, 0.93, 0.945) : rgb(0.16, 0.18, 0.23));
    // Fusion etches disabled texts with the Light colour, which is near
    // white: on the dark scheme disabled menu items looked brighter than the
    // enabled ones.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return p;
}

} // namespace

SchemeSignals& SchemeSignals::instance()
{
    static auto* notifier = new SchemeSignals;
    return *notifier;
}

std::optional<Scheme> schemeFromEnvironment()
{
    const QString named = qEnvironmentVariable("KORVANE_THEME").trimmed().toLower();
    if (named == QLatin1String("light")) return Scheme::light;
    if (named == QLatin1String("dark")) return Scheme::dark;
    return std::nullopt;
}

Scheme systemScheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Light: return Scheme::light;
    case Qt::ColorScheme::Dark: return Scheme::dark;
    default: break;
    }
#endif
    const bool isLight = desktopWindowIsLight.value_or(QGuiApplication::palette().color(QPalette::Window).lightnessF() > 0.5);
    return isLight ? Scheme::light : Scheme::dark;
}

void applyTheme(QApplication& application)
{
    initIconResources();
    if (!desktopWindowIsLight) desktopWindowIsLight = QGuiApplication::palette().color(QPalette::Window).lightnessF() > 0.5;
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(fontFamily());
    font.setPointSizeF(10);
    application.setFont(font);
    FocusRing::install(application);

    const std::optional<Scheme> chosen = schemeFromEnvironment();
    setScheme(chosen.value_or(systemScheme()));
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // A scheme named in the environment stays; otherwise the desktop's is
    // followed as it changes.
    if (!chosen) {
        QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, &application,
                         [] { setScheme(systemScheme()); });
    }
#endif
}

void setScheme(Scheme scheme)
{
    current = scheme;
    QApplication::setPalette(paletteFor(scheme));
    emit SchemeSignals::instance().schemeChanged();
    // Widgets under a style sheet, theirs or an ancestor's, keep the palette
    // they were polished with (the scroll bars of a styled scroll area kept
    // the old scheme's): polished again, they take the new one. Those whose
    // palette a view set have theirs already.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->style() != QApplication::style() && !widget->testAttribute(Qt::WA_SetPalette)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
        }
    }
}

Scheme scheme() { return current; }

void follow(QObject* owner, std::function<void()> apply)
{
    apply();
    QObject::connect(&SchemeSignals::instance(), &SchemeSignals::schemeChanged, owner, std::move(apply));
}

QColor white(double opacity) { return rgb(1, 1, 1, opacity); }
QColor black(double opacity) { return rgb(0, 0, 0, opacity); }
QColor ink(double opacity)
{
    // Dark over light loses more contrast to translucency than light over
    // dark: the light scheme's ink is a little more opaque for the same
    // emphasis.
    return light() ? rgb(0.07, 0.09, 0.13, std::min(1.0, opacity * 1.15)) : white(opacity);
}
QColor chrome() { return light() ? rgb(0.905, 0.918, 0.94) : rgb(0.085, 0.095, 0.13); }
QColor backdropStart() { return light() ? rgb(0.955, 0.962, 0.975) : rgb(0.10, 0.12, 0.17); }
QColor backdropEnd() { return light() ? rgb(0.925, 0.94, 0.965) : rgb(0.13, 0.16, 0.24); }
QColor cardFill() { return light() ? white(0.92) : white(0.08); }
QColor well() { return light() ? black(0.05) : black(0.22); }
QColor codeBackground() { return light() ? white(1.0) : black(0.65); }
QColor mint() { return light() ? rgb(0.0, 0.55, 0.53) : rgb(0.0, 0.78, 0.75); }
QColor green() { return light() ? rgb(0.09, 0.50, 0.22) : rgb(0.20, 0.78, 0.35); }
QColor yellow() { return light() ? rgb(0.60, 0.42, 0.0) : rgb(1.0, 0.80, 0.0); }
QColor orange() { return light() ? rgb(0.65, 0.28, 0.0) : rgb(1.0, 0.58, 0.0); }
QColor red() { return light() ? rgb(0.78, 0.12, 0.10) : rgb(1.0, 0.23, 0.19); }
QColor blue() { return light() ? rgb(0.0, 0.40, 0.85) : rgb(0.04, 0.52, 1.0); }
QColor accent() { return rgb(0.0, 0.40, 0.85); }
QColor onColor() { return light() ? rgb(1, 1, 1) : rgb(0.06, 0.07, 0.10); }

QColor severityText(Severity severity)
{
    // The light scheme's severity colours are dark enough for text already.
    if (light()) return severityColor(severity);
    switch (severity) {
    case Severity::critical: return rgb(1.0, 0.50, 0.47);
    case Severity::warning: return orange();
    case Severity::info: break;
    }
    return rgb(0.45, 0.70, 1.0);
}

QColor focusRing() { return light() ? rgb(0.0, 0.33, 0.78) : rgb(0.62, 0.80, 1.0); }

QColor severityColor(Severity severity)
{
    switch (severity) {
    case Severity::critical: return red();
    case Severity::warning: return orange();
    case Severity::info: break;
    }
    return blue();
}

QColor scoreColor(ScoreColor color)
{
    switch (color) {
    case ScoreColor::green: return green();
    case ScoreColor::yellow: return yellow();
    case ScoreColor::orange: return orange();
    case ScoreColor::red: break;
    }
    return red();
}

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

namespace {

QPixmap renderedSymbol(const QString& symbol, const QColor& color, int size)
{
    initIconResources();
    QFile file(QStringLiteral(":/icons/%1.svg").arg(symbol));
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2);
    if (!file.open(QIODevice::ReadOnly)) return pixmap;
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

QHash<QString, QPixmap>& pixmapCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

void clearPixmapCache() { pixmapCache().clear(); }

} // namespace

QPixmap cachedPixmap(const QString& key, const std::function<QPixmap()>& make)
{
    QHash<QString, QPixmap>& cache = pixmapCache();
    if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    // Pixmaps belong to the application object: they go with it.
    if (cache.isEmpty()) qAddPostRoutine(clearPixmapCache);
    QPixmap pixmap = make();
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap symbolPixmap(const QString& symbol, const QColor& color, int size)
{
    // Rendering an SVG costs far more than a lookup, and the cards and the
    // dashboard ask for the same few icons over and over.
    return cachedPixmap(QStringLiteral("symbol|%1|%2|%3").arg(symbol).arg(color.rgba()).arg(size),
                        [&] { return renderedSymbol(symbol, color, size); });
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

void styleTextField(QWidget* field, const QColor& text, const QColor& placeholder, const QString& styleSheet)
{
    // A widget under a style sheet keeps the palette it was polished with:
    // the sheet goes first and comes back after the palette.
    field->setStyleSheet(QString());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    field->setPalette(palette);
    field->setStyleSheet(styleSheet);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QIcon symbolIcon(const QString& symbol, const QColor& color, int size)
{
    return QIcon(symbolPixmap(symbol, color, size));
}

QFont textStyle(double pointSize, QFont::Weight weight)
{
    QFont font(fontFamily());
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont monospaced(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")))
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace korvane::theme
