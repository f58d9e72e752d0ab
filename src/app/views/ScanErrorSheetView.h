#pragma once

#include "app/ErrorPresentation.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

class LanguageSettings;

// The modal sheet of a failed scan or a refused input: title, a two-line
// summary, the full text in a scrolling box, "Copy Details" and "Close".
// Return closes it; so does any other way of closing the window.
class ScanErrorSheetView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 430;

    ScanErrorSheetView(LanguageSettings& language, QWidget* parent = nullptr);

    // Replaces what the sheet shows.
    void setPresentation(const ErrorPresentation& presentation);
    const ErrorPresentation& presentation() const { return presentation_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    QPlainTextEdit* detailsBox() const { return details_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }

private:
    void refreshTexts();
    void layoutSummary();
    void resizeEvent(QResizeEvent* event) override;

    LanguageSettings& language_;
    ErrorPresentation presentation_;
    QLabel* title_;
    QLabel* summary_;
    QPlainTextEdit* details_;
    QPushButton* copy_;
    QPushButton* close_;
};

} // namespace korvane
