#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

class LanguageSettings;

// Korvane's version, its licence and the libraries it is built on, in the
// interface language.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 380;
    static constexpr int minimumHeight = 360;

    explicit AboutDialog(LanguageSettings& language, QWidget* parent = nullptr);

    // The whole text shown, for tests.
    QString shownText() const;

private:
    void refreshTexts();

    LanguageSettings& language_;
    QLabel* heading_;
    QLabel* version_;
    QLabel* licence_;
    QLabel* librariesTitle_;
    QPlainTextEdit* libraries_;
    QPushButton* close_;
};

} // namespace korvane
