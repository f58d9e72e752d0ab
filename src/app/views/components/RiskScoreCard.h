#pragma once

#include "app/views/components/Card.h"
#include "core/models/ScanReport.h"

#include <optional>

class QPushButton;

namespace korvane {

class Capsule;
class LanguageSettings;

// The last scan's risk score, its verdict, the count per severity, the
// readiness verdict with two next steps and the way to the issue list. The
// verdict follows the score alone (RiskGuidance).
class RiskScoreCard : public Card {
    Q_OBJECT
public:
    RiskScoreCard(LanguageSettings& language, QWidget* parent = nullptr);

    void setReport(const std::optional<ScanReport>& report);

    // What is shown, for tests and screenshots.
    QString scoreText() const;
    bool badgeVisible() const;
    QString badgeText() const;
    QString badgeSymbol() const;
    QColor scoreColor() const { return scoreColor_; }
    QStringList summaryLines() const;
    QString readinessTitle() const;
    QString readinessMessage() const;
    QStringList actionLines() const;
    QPushButton* viewIssuesButton() const { return viewIssues_; }

signals:
    void openIssuesRequested();

private:
    void refresh();

    LanguageSettings& language_;
    std::optional<std::int64_t> score_;
    ReportSummary summary_;
    QColor scoreColor_;

    QLabel* scoreTitle_;
    QLabel* score_label_;
    QLabel* notScanned_;
    Capsule* badge_;
    QLabel* summaryTitle_;
    QLabel* summary_lines_[3];
    QLabel* readinessTitle_;
    QLabel* readinessMessage_;
    QLabel* actions_[2];
    QPushButton* viewIssues_;
};

} // namespace korvane
