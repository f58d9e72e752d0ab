/*
 * Builds a fixed-size modal dialog that shows one ErrorPresentation: a bold title, a summary cut
 * to two lines with the whole summary in its tooltip, a read-only selectable details box, and Copy
 * and Close buttons. setPresentation stores the presentation and pushes its parts into the
 * widgets, and the copy button reads the stored details, so the clipboard gets whatever was set
 * last. Button captions and the details box's accessible name come from LanguageSettings and are
 * reloaded on each language change. Colours are reapplied through theme::follow on each scheme
 * change.
 */
#include "app/views/ScanErrorSheetView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The text cut to what fits in `lines` lines of `width`, with an ellipsis.
QString fitToLines(const QString& text, const QFont& font, int width, int lines)
{
    // Lines are laid out one at a time. The loop stops once `lines` lines are shown, and the text
    // is cut only if a further line exists. `end` is the offset just past the last shown line.
    QTextLayout layout(text, font);
    layout.beginLayout();
    int shown = 0;
    qsizetype end = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (shown == lines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        end = line.textStart() + line.textLength();
        ++shown;
    }
    layout.endLayout();
    // Text that fits, empty text included, comes back unchanged and without an ellipsis.
    if (!more) return text;
    const QFontMetrics metrics(font);
    QString head = text.left(end).trimmed();
    // The head loses one character at a time until its last line plus the ellipsis fits the width,
    // so the mark cannot wrap onto an extra line.
    while (!head.isEmpty() && metrics.horizontalAdvance(head.section(QLatin1Char('\n'), -1) + QStringLiteral("…")) > width)
        head.chop(1);
    return head + QStringLiteral("…");
}

} // namespace

ScanErrorSheetView::ScanErrorSheetView(LanguageSettings& language, QWidget* parent)
    : QDialog(parent), language_(language)
{
    setObjectName(QStringLiteral("errorSheet"));
    setModal(true);
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);

    title_ = new QLabel(this);
    title_->setFont(theme::textStyle(17, QFont::Bold));
    // Plain text, so markup inside an error title or summary shows literally.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    summary_ = new QLabel(this);
    summary_->setFont(theme::textStyle(10.5));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(summary_);

    details_ = new QPlainTextEdit(this);
    details_->setReadOnly(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->setFont(theme::monospaced(9));
    // Long lines wrap, anywhere when they have no space.
    details_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    details_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    details_->setFocusPolicy(Qt::ClickFocus);
    // Tab moves focus out of the details box instead of being taken by it.
    details_->setTabChangesFocus(true);
    column->addWidget(details_, 1);
    // Runs now and again after each setScheme. By then the new palette is installed, so the
    // details box picks up that scheme's Base colour.
    theme::follow(this, [this] {
        summary_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.65))));
        details_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 8px; border: none;"
                                               " padding: 8px; }")
                                    .arg(theme::css(QGuiApplication::palette().color(QPalette::Base))));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    copy_ = new QPushButton(this);
    // Copy does not become the default button when focused, so Return still goes to Close.
    copy_->setAutoDefault(false);
    close_ = new QPushButton(this);
    close_->setDefault(true);
    buttons->addWidget(copy_);
    buttons->addWidget(close_);
    column->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(presentation_.details);
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &ScanErrorSheetView::refreshTexts);
    refreshTexts();
}

void ScanErrorSheetView::setPresentation(const ErrorPresentation& presentation)
{
    presentation_ = presentation;
    setWindowTitle(presentation.title);
    title_->setText(presentation.title);
    details_->setPlainText(presentation.details);
    layoutSummary();
    // Focus goes to Close, the default button, so Return dismisses freshly shown content.
    close_->setFocus();
}

void ScanErrorSheetView::layoutSummary()
{
    // 44 is the column's two 22-pixel side margins, so the summary is fitted to the label's width:
    // 720 - 44 = 676.
    const int width = sheetWidth - 44;
    summary_->setText(fitToLines(presentation_.summary, summary_->font(), width, 2));
    summary_->setToolTip(theme::plainToolTip(presentation_.summary));
}

void ScanErrorSheetView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}

void ScanErrorSheetView::refreshTexts()
{
    copy_->setText(language_.text("error.copy_details"));
    close_->setText(language_.text("error.close"));
    details_->setAccessibleName(language_.text("a11y.error_details"));
}

} // namespace korvane
