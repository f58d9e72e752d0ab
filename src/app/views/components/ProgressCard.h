#pragma once

#include "app/views/components/Card.h"

#include <QStringList>

class QProgressBar;
class QPushButton;
class QToolButton;
class QTextEdit;

namespace korvane {

class LanguageSettings;

// Starts the scan and follows it: run button, progress bar, the stage line
// and the collapsible list of the newest activity.
class ProgressCard : public Card {
    Q_OBJECT
public:
    static constexpr int shownEvents = 12;

    ProgressCard(LanguageSettings& language, QWidget* parent = nullptr);

    void setState(bool isScanning, double progress, const QString& message, const QStringList& events,
                  bool canStart);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

    QPushButton* runButton() const { return run_; }
    // Shown while a scan runs.
    QPushButton* cancelButton() const { return cancel_; }
    QString stageText() const;
    // The lines of the activity list as shown.
    QStringList activityLines() const;

signals:
    void startRequested();
    void cancelRequested();

private:
    void refresh();
    void fitActivityHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    LanguageSettings& language_;
    QLabel* title_;
    QPushButton* run_;
    QPushButton* cancel_;
    QProgressBar* bar_;
    QLabel* stage_;
    QToolButton* toggle_;
    // Build output, read-only: plain text that wraps anywhere, selectable,
    // scrolling past its cap.
    QTextEdit* activityArea_;

    bool isScanning_ = false;
    double progress_ = 0;
    QString message_;
    QStringList events_;
    bool canStart_ = false;
    bool expanded_ = false;
};

} // namespace korvane
