#include "app/views/Theme.h"

#include "app/views/FocusRing.h"

#include <QTextDocument>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPalette>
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

void applyDarkTheme(QApplication& application)
{
    initIconResources();
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette p;
    const QColor window = rgb(0.11, 0.13, 0.18);
    const QColor text = white(0.92);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, rgb(0.08, 0.09, 0.12));
    p.setColor(QPalette::AlternateBase, rgb(0.14, 0.16, 0.21));
    p.setColor(QPalette::ToolTipBase, rgb(0.16, 0.18, 0.24));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, rgb(0.20, 0.23, 0.30));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, rgb(0.04, 0.52, 1.0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, rgb(0.35, 0.65, 1.0));
    p.setColor(QPalette::PlaceholderText, white(0.5));
    p.setColor(QPalette::Disabled, QPalette::Text, white(0.35));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, white(0.35));
    p.setColor(QPalette::Disabled, QPalette::WindowText, white(0.35));
    p.setColor(QPalette::Disabled, QPalette::Button, rgb(0.16, 0.18, 0.23));
    // Fusion etches disabled texts with the Light colour, which Qt's default
    // palette makes near white: disabled menu items looked brighter than the
    // enabled ones.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    application.setPalette(p);

    QFont font(fontFamily());
    font.setPointSizeF(10);
    application.setFont(font);
    FocusRing::install(application);
}

QColor white(double opacity) { return rgb(1, 1, 1, opacity); }
QColor black(double opacity) { return rgb(0, 0, 0, opacity); }
QColor mint() { return rgb(0.0, 0.78, 0.75); }
QColor green() { return rgb(0.20, 0.78, 0.35); }
QColor yellow() { return rgb(1.0, 0.80, 0.0); }
QColor orange() { return rgb(1.0, 0.58, 0.0); }
QColor red() { return rgb(1.0, 0.23, 0.19); }
QColor blue() { return rgb(0.04, 0.52, 1.0); }
QColor accent() { return rgb(0.0, 0.40, 0.85); }
QColor onColor() { return rgb(0.06, 0.07, 0.10); }

QColor severityText(Severity severity)
{
    switch (severity) {
    case Severity::critical: return rgb(1.0, 0.50, 0.47);
    case Severity::warning: return orange();
    case Severity::info: break;
    }
    return rgb(0.45, 0.70, 1.0);
}

QColor focusRing() { return rgb(0.62, 0.80, 1.0); }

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
