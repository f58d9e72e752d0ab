#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

class LanguageSettings;

// The Build Logs screen: the streamed build output, read-only and
// selectable, green on a dark panel, with lines holding "error:" in red and
// "warning:" in orange, a search field, a button to the first error and the
// button that saves it.
class BuildLogView : public QWidget {
    Q_OBJECT
public:
    BuildLogView(LanguageSettings& language, QWidget* parent = nullptr);

    // A longer log that begins with the one shown only appends the new tail;
    // anything else (a trimmed or emptied log) replaces the text.
    void setLog(const QString& log, bool canSave);

    QPlainTextEdit* textArea() const { return text_; }
    QPushButton* saveButton() const { return save_; }
    // The text the area shows: the log, or the placeholder when it is empty.
    QString shownText() const;
    // Whether the input is one that gets built (a project); for an .app or
    // .ipa the empty log says that only projects are built.
    void setInputIsBuilt(bool built);
    QLineEdit* searchField() const { return search_; }
    QPushButton* firstErrorButton() const { return firstError_; }
    // Selects the next match of the search text after the cursor, from the
    // top again after the last; false when there is none.
    bool findNext();
    // Puts the cursor on the first line with "error:" and shows it.
    bool jumpToFirstError();
    // The line the cursor is on, for tests.
    QString currentLine() const;

signals:
    void saveRequested();

private:
    void refreshTexts();
    void refreshFirstError();

    LanguageSettings& language_;
    QLabel* title_;
    QPushButton* save_;
    QPlainTextEdit* text_;
    QLineEdit* search_;
    QPushButton* firstError_;
    bool inputIsBuilt_ = true;
    QString shown_; // the log as last shown
};

} // namespace korvane
