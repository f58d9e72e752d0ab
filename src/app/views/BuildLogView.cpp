/*
 * Shows the build log in a read-only text area, with a highlighter colouring error and warning
 * lines, a search field, a first-error button and a save button. setLog is called with the whole
 * log each time it changes; it keeps the last log in shown_ and, when it can, edits the document
 * in place, appending a new tail or cutting a dropped head, instead of replacing the text, so the
 * reader's scroll position survives and the highlighter only revisits changed lines. refreshTexts
 * fills the translated strings and picks the empty-log placeholder from inputIsBuilt_. The
 * first-error button is enabled from the whole of shown_.
 */
#include "app/views/BuildLogView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace korvane {

namespace {

// A case-insensitive substring test, so "Error: x" and "ld: error: y" both count;
// refreshFirstError applies it to the whole log at once.
bool isErrorLine(QStringView line) { return line.contains(u"error:", Qt::CaseInsensitive); }
bool isWarningLine(QStringView line) { return line.contains(u"warning:", Qt::CaseInsensitive); }

// Colours whole lines as the compiler marks them. Only changed blocks are
// highlighted again, so the streamed tail costs what it adds.
class BuildLogHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // QSyntaxHighlighter calls this for each block, which in a QPlainTextEdit is one line of the
    // log; a line holding both markers turns red because the error test comes first.
    void highlightBlock(const QString& text) override
    {
        if (isErrorLine(text))
            setFormat(0, int(text.size()), theme::red());
        else if (isWarningLine(text))
            setFormat(0, int(text.size()), theme::orange());
    }
};

} // namespace

// Builds the header, the tools row and the text area, wires search, first error and save, and then
// fills texts and the empty state.
BuildLogView::BuildLogView(LanguageSettings& language, QWidget* parent) : QWidget(parent), language_(language)
{
    setObjectName(QStringLiteral("buildLog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setFont(theme::textStyle(20, QFont::Bold));
    header->addWidget(title_);
    header->addStretch();
    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("saveBuildLogButton"));
    header->addWidget(save_);
    column->addLayout(header);
    // Search and the way to the first error on a row of their own, so the
    // title keeps its room at the narrowest window.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("buildLogSearch"));
    search_->setClearButtonEnabled(true);
    tools->addWidget(search_, 1);
    firstError_ = new QPushButton(this);
    firstError_->setObjectName(QStringLiteral("firstErrorButton"));
    tools->addWidget(firstError_);
    column->addLayout(tools);

    // Undo is turned off so the many streamed inserts leave no undo history behind.
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTabChangesFocus(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(theme::monospaced(10));
    text_->setUndoRedoEnabled(false);
    column->addWidget(text_, 1);
    // The highlighter is parented to the document, which owns and deletes it.
    auto* highlighter = new BuildLogHighlighter(text_->document());
    // Every colour-dependent style sits in this one lambda, so running it again restyles the whole
    // screen.
    theme::follow(this, [this, highlighter] {
        title_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.95))));
        save_->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
            "QPushButton:disabled { background: %2; color: %3; }")
                                 .arg(theme::css(theme::accent()), theme::css(theme::ink(0.12)),
                                      theme::css(theme::ink(0.45))));
        theme::styleTextField(search_, theme::ink(0.9), theme::ink(0.72),
                              QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                             " border-radius: 6px; padding: 4px 8px; }")
                                  .arg(theme::css(theme::ink(0.07)), theme::css(theme::ink(0.2))));
        firstError_->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 5px 12px; }"
            "QPushButton:disabled { color: %4; }")
                                       .arg(theme::css(theme::ink(0.07)), theme::css(theme::ink(0.9)),
                                            theme::css(theme::ink(0.2)), theme::css(theme::ink(0.45))));
        theme::styleTextField(text_, theme::green(), theme::ink(0.72),
                              QStringLiteral("QPlainTextEdit { background: %1; border: none;"
                                             " border-radius: 10px; padding: 10px; }")
                                  .arg(theme::css(theme::codeBackground())));
        // The error and warning lines in the scheme's red and orange.
        if (!text_->document()->isEmpty()) highlighter->rehighlight();
    });

    // Return steps to the next match, wrapping to the top after the last.
    connect(search_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // textEdited fires only for the user's typing, not for programmatic changes of the field.
    connect(search_, &QLineEdit::textEdited, this, [this] {
        // Searching again from the top as the text changes.
        text_->moveCursor(QTextCursor::Start);
        findNext();
    });
    connect(firstError_, &QPushButton::clicked, this, [this] { jumpToFirstError(); });

    // The view writes nothing itself; it only forwards the request as saveRequested.
    connect(save_, &QPushButton::clicked, this, &BuildLogView::saveRequested);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &BuildLogView::refreshTexts);
    refreshTexts();
    // With shown_ still empty this returns early after disabling Save, so the button starts
    // disabled.
    setLog(QString(), false);
    // Needed because the early return in setLog skips its own refreshFirstError; with an empty log
    // the button starts disabled.
    refreshFirstError();
}

void BuildLogView::setLog(const QString& log, bool canSave)
{
    // Set before the early return, so a change of canSave alone still takes effect.
    save_->setEnabled(canSave);
    if (log == shown_) return;
    QTextDocument* document = text_->document();
    QScrollBar* bar = text_->verticalScrollBar();
    // A bar within 2 pixels of its maximum counts as following the tail; such a view is kept
    // pinned to the bottom after the edit.
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    // The document mirrors shown_ position for position, or nothing is edited in place.
    const bool mirrored = !shown_.isEmpty() && document->characterCount() - 1 == shown_.size();

    // Stays false unless one of the in-place edits below succeeds; otherwise the whole text is
    // replaced. The mirror test subtracts one because a QTextDocument counts a final paragraph
    // separator.
    bool edited = false;
    // The streaming case: shown_ "abc" and log "abcde" insert just "de" at the end of the
    // document.
    if (mirrored && log.size() > shown_.size() && log.startsWith(shown_)) {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(log).sliced(shown_.size()).toString());
        edited = true;
    } else if (mirrored) {
        // A bounded log drops its oldest text behind a fixed first line: cut
        // the head that went and append the tail that came.
        const qsizetype shared = std::min<qsizetype>(4096, std::min(shown_.size(), log.size()));
        // prefix counts the shared head, at most 4096 characters, such as the fixed first line
        // that stays while older text is dropped.
        qsizetype prefix = 0;
        while (prefix < shared && shown_[prefix] == log[prefix]) ++prefix;
        const QStringView oldBody = QStringView(shown_).sliced(prefix);
        const QStringView newBody = QStringView(log).sliced(prefix);
        // The needle is up to the first 256 characters of the new body; it is searched for in the
        // old body to find where the kept text begins.
        const QStringView needle = newBody.first(std::min<qsizetype>(256, newBody.size()));
        // cut is the offset in the old body where the text that survives starts, or -1 when the
        // needle is absent.
        qsizetype cut = needle.isEmpty() ? -1 : oldBody.indexOf(needle);
        // At most eight further occurrences are tried; each is accepted only if the old body from
        // there on is exactly the start of the new body.
        for (int tries = 0; cut >= 0 && tries < 8; ++tries) {
            if (newBody.startsWith(oldBody.sliced(cut))) break;
            cut = oldBody.indexOf(needle, cut + 1);
        }
        // Example: an old body of 10,000 characters whose last 9,000 start the new body, followed
        // by 500 new ones. The needle is found at cut 1,000, those 1,000 characters are removed
        // and the last 500 are appended. The kept overlap must be at least as long as the needle,
        // or this falls back to a full replace.
        if (cut >= 0 && newBody.startsWith(oldBody.sliced(cut))) {
            QTextCursor cursor(document);
            // The removal and the insert are grouped into one edit, so the document reports a
            // single change.
            cursor.beginEditBlock();
            // Document positions equal string positions here only because the mirror test passed.
            cursor.setPosition(int(prefix));
            cursor.setPosition(int(prefix + cut), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(newBody.sliced(oldBody.size() - cut).toString());
            cursor.endEditBlock();
            edited = true;
        }
    }
    // A full replace resets the document, and with it the highlighting and the scroll position.
    if (!edited) text_->setPlainText(log);
    // After a full replace, or when the reader was at the end, the view jumps to the bottom; a
    // reader scrolled up keeps the place after an in-place edit.
    if (atEnd || !edited) bar->setValue(bar->maximum());
    // Updated only after the edit, because the edits above read the previous shown_.
    shown_ = log;
    refreshFirstError();
}

// Enabled exactly when some line of the whole log contains "error:".
void BuildLogView::refreshFirstError() { firstError_->setEnabled(isErrorLine(shown_)); }

void BuildLogView::setInputIsBuilt(bool built)
{
    // An unchanged value skips the retranslation.
    if (built == inputIsBuilt_) return;
    inputIsBuilt_ = built;
    refreshTexts();
}

// QPlainTextEdit::find searches forward from the cursor; after a miss the cursor goes to the start
// and one more search runs, which wraps the search. An empty field finds nothing, and a needle
// absent from the log returns false with the cursor at the start.
bool BuildLogView::findNext()
{
    const QString needle = search_->text();
    if (needle.isEmpty()) return false;
    if (text_->find(needle)) return true;
    text_->moveCursor(QTextCursor::Start);
    return text_->find(needle);
}

// Walks the blocks from the top; the first error line is selected from its start to its end,
// centred, and given the focus so the keyboard continues from there. Returns false when no line
// matches.
bool BuildLogView::jumpToFirstError()
{
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        if (!isErrorLine(block.text())) continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        text_->setTextCursor(cursor);
        text_->centerCursor();
        text_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// The cursor's block is the whole logical line, even when it is wrapped over several screen lines.
QString BuildLogView::currentLine() const { return text_->textCursor().block().text(); }

QString BuildLogView::shownText() const
{
    // The placeholder is returned while shown_ is empty, because the text area itself then holds
    // no text.
    return shown_.isEmpty() ? text_->placeholderText() : text_->toPlainText();
}

void BuildLogView::refreshTexts()
{
    title_->setText(language_.text("logs.title"));
    save_->setText(language_.text("logs.save"));
    text_->setAccessibleName(language_.text("a11y.build_log_text"));
    // The empty-log placeholder differs for inputs that are built and for an .app or .ipa.
    text_->setPlaceholderText(language_.text(inputIsBuilt_ ? "logs.empty" : "logs.not_built"));
    search_->setPlaceholderText(language_.text("logs.search"));
    search_->setAccessibleName(language_.text("logs.search"));
    firstError_->setText(language_.text("logs.first_error"));
}

} // namespace korvane
