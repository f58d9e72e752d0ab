/*
 * Shows a scan's progress as a card: a title with run and cancel buttons, a thin bar, the current
 * stage line, and a collapsible list of recent activity. setState stores the latest scan values,
 * setExpanded stores whether the list is open, and refresh redraws every widget from those fields
 * in the selected interface language. Language changes and the theme callback also end in refresh,
 * so the texts and colours never have to be set anywhere else. The buttons only emit
 * startRequested or cancelRequested, and fitActivityHeight sizes the open list to its wrapped
 * text.
 */
#include "app/views/components/ProgressCard.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

// Every widget is created with the card as its parent, so the card owns them and they need no
// explicit delete.
ProgressCard::ProgressCard(LanguageSettings& language, QWidget* parent)
    : Card(parent, 14), language_(language), title_(new QLabel(this)), run_(new QPushButton(this)),
      cancel_(new QPushButton(this)),
      bar_(new QProgressBar(this)), stage_(new QLabel(this)), toggle_(new QToolButton(this)),
      activityArea_(new QTextEdit(this))
{
    setObjectName(QStringLiteral("progressCard"));
    // Expanding fills the available width, while Maximum keeps the card from growing taller than
    // its contents need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    title_->setFont(theme::textStyle(11, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch();
    run_->setObjectName(QStringLiteral("runScanButton"));
    run_->setDefault(true);
    header->addWidget(run_);
    cancel_->setObjectName(QStringLiteral("cancelScanButton"));
    // Stays hidden until refresh sees a scan running.
    cancel_->setVisible(false);
    header->addWidget(cancel_);
    column->addLayout(header);

    // A range of 0 to 1000 gives the bar tenths of a percent: refresh maps a progress of 0.4567 to
    // 456.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);

    stage_->setFont(theme::textStyle(9));
    stage_->setTextFormat(Qt::PlainText);
    stage_->setWordWrap(true);
    column->addWidget(stage_);

    toggle_->setObjectName(QStringLiteral("activityToggle"));
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setFont(theme::textStyle(9, QFont::DemiBold));
    toggle_->setCursor(Qt::PointingHandCursor);
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });

    // Build output: shown as it is, never as markup, and wrapped anywhere so
    // that a long line cannot widen the card.
    activityArea_->setObjectName(QStringLiteral("activity"));
    activityArea_->setReadOnly(true);
    activityArea_->setTabChangesFocus(true);
    activityArea_->setAcceptRichText(false);
    activityArea_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    activityArea_->setFont(theme::monospaced(9));
    activityArea_->setLineWrapMode(QTextEdit::WidgetWidth);
    activityArea_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    activityArea_->setMaximumHeight(220);
    activityArea_->setFrameShape(QFrame::NoFrame);
    activityArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    activityArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    activityArea_->document()->setDocumentMargin(10);
    activityArea_->viewport()->setAutoFillBackground(false);
    column->addWidget(activityArea_);

    connect(run_, &QPushButton::clicked, this, &ProgressCard::startRequested);
    connect(cancel_, &QPushButton::clicked, this, &ProgressCard::cancelRequested);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &ProgressCard::refresh);
    // Style sheets are rebuilt from the current theme colours each time this callback runs.
    theme::follow(this, [this] {
        title_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(1))));
        run_->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
            "QPushButton:disabled { background: %2; color: %3; }")
                                .arg(theme::css(theme::accent()), theme::css(theme::ink(0.12)),
                                     theme::css(theme::ink(0.45))));
        cancel_->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: %2; border-radius: 6px; padding: 5px 14px; font-weight: 600; }")
                                   .arg(theme::css(theme::ink(0.16)), theme::css(theme::ink(1))));
        bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                           "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                .arg(theme::css(theme::ink(0.15)), theme::css(theme::mint())));
        stage_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.8))));
        toggle_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }")
                                   .arg(theme::css(theme::ink(0.9))));
        activityArea_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; border-radius: 8px; color: %2; }")
                                         .arg(theme::css(theme::well()), theme::css(theme::ink(0.82))));
        // Also redraws the disclosure chevron, whose colour comes from the theme but is painted
        // into an icon rather than set by a style sheet.
        refresh();
    });
}

// All five values are replaced together and then drawn at once, so the widgets never show a mix of
// old and new state.
void ProgressCard::setState(bool isScanning, double progress, const QString& message, const QStringList& events,
                            bool canStart)
{
    isScanning_ = isScanning;
    progress_ = progress;
    message_ = message;
    events_ = events;
    canStart_ = canStart;
    refresh();
}

void ProgressCard::setExpanded(bool expanded)
{
    expanded_ = expanded;
    refresh();
}

QString ProgressCard::stageText() const { return language_.localizedProgressStage(message_); }

QStringList ProgressCard::activityLines() const
{
    // With no events yet, the list shows one localized placeholder line instead of staying blank.
    if (events_.isEmpty()) return {language_.text("progress.no_activity")};
    QStringList lines;
    // Only the newest shownEvents events are kept: with 30 events and shownEvents at 20, the slice
    // starts at index 10, and with 5 events it starts at 0 and takes them all.
    for (const QString& event : events_.mid(std::max<qsizetype>(0, events_.size() - shownEvents)))
        lines.append(QStringLiteral("• ") + language_.localizedProgressStage(event));
    return lines;
}

void ProgressCard::refresh()
{
    title_->setText(language_.text("progress.title"));
    run_->setText(language_.text(isScanning_ ? "progress.scanning" : "progress.run_scan"));
    // Whether Run is enabled depends only on canStart_, even during a scan, when its label reads
    // as scanning.
    run_->setEnabled(canStart_);
    cancel_->setText(language_.text("progress.cancel"));
    cancel_->setVisible(isScanning_);
    // Clamping pins an out-of-range progress such as 1.3 or -0.1 to a full or empty bar, and the
    // cast drops any fraction.
    bar_->setValue(int(std::clamp(progress_, 0.0, 1.0) * 1000));
    stage_->setText(stageText());
    toggle_->setText(language_.text("progress.activity"));
    activityArea_->setAccessibleName(language_.text("a11y.activity_text"));
    toggle_->setIcon(theme::symbolIcon(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                       theme::ink(0.9), 11));
    activityArea_->setVisible(expanded_);
    if (expanded_) {
        const QString text = activityLines().join(QLatin1Char('\n'));
        // Skips setPlainText when nothing changed, because it replaces the whole document and
        // would lose the reader's selection and scroll position.
        if (activityArea_->toPlainText() != text) activityArea_->setPlainText(text);
        fitActivityHeight();
    }
}

void ProgressCard::fitActivityHeight()
{
    QTextDocument* document = activityArea_->document();
    // The document is laid out at the viewport's width so that its height reflects the wrapping
    // the reader actually sees.
    document->setTextWidth(activityArea_->viewport()->width());
    const int height = int(std::ceil(document->documentLayout()->documentSize().height()));
    // The measured height plus 4 pixels is kept between 40 and 220: a 300-pixel text stops at 220
    // and scrolls, a 10-pixel one gets 40.
    activityArea_->setFixedHeight(std::clamp(height + 4, 40, 220));
}

void ProgressCard::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    // A new width changes the wrapping and so the needed height; a collapsed list is hidden and is
    // sized again by refresh when it opens.
    if (expanded_) fitActivityHeight();
}

} // namespace korvane
