#include "app/views/BuildLogView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace korvane {

BuildLogView::BuildLogView(LanguageSettings& language, QWidget* parent) : QWidget(parent), language_(language)
{
    setObjectName(QStringLiteral("buildLog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setFont(theme::textStyle(20, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::white(0.95))));
    header->addWidget(title_);
    header->addStretch();
    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("saveBuildLogButton"));
    save_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
        "QPushButton:disabled { background: %2; color: %3; }")
                             .arg(theme::css(theme::blue()), theme::css(theme::white(0.12)),
                                  theme::css(theme::white(0.45))));
    header->addWidget(save_);
    column->addLayout(header);

    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(theme::monospaced(10));
    text_->setUndoRedoEnabled(false);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Text, theme::green());
    palette.setColor(QPalette::PlaceholderText, theme::green());
    text_->setPalette(palette);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none;"
                                        " border-radius: 10px; padding: 10px; }")
                             .arg(theme::css(theme::black(0.65)), theme::css(theme::green())));
    column->addWidget(text_, 1);

    connect(save_, &QPushButton::clicked, this, &BuildLogView::saveRequested);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &BuildLogView::refreshTexts);
    refreshTexts();
    setLog(QString(), false);
}

void BuildLogView::setLog(const QString& log, bool canSave)
{
    save_->setEnabled(canSave);
    QTextDocument* document = text_->document();
    const bool appendOnly = !shown_.isEmpty() && log.size() > shown_.size() && log.startsWith(shown_);
    if (appendOnly) {
        QScrollBar* bar = text_->verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum() - 2;
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(log).sliced(shown_.size()).toString());
        if (atEnd) bar->setValue(bar->maximum());
    } else if (log != shown_) {
        text_->setPlainText(log);
        text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    }
    shown_ = log;
}

QString BuildLogView::shownText() const
{
    return shown_.isEmpty() ? text_->placeholderText() : text_->toPlainText();
}

void BuildLogView::refreshTexts()
{
    title_->setText(language_.text("logs.title"));
    save_->setText(language_.text("logs.save"));
    text_->setPlaceholderText(language_.text("logs.empty"));
}

} // namespace korvane
