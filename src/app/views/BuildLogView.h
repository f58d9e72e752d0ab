#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

class LanguageSettings;

// The Build Logs screen: the streamed build output, read-only and
// selectable, green on a dark panel, and the button that saves it.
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

signals:
    void saveRequested();

private:
    void refreshTexts();

    LanguageSettings& language_;
    QLabel* title_;
    QPushButton* save_;
    QPlainTextEdit* text_;
    QString shown_; // the log as last shown
};

} // namespace korvane
