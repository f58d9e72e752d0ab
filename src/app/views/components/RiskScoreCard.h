#pragma once

#include "app/views/components/Card.h"
#include "core/models/ScanReport.h"

#include <optional>
#include <utility>
#include <vector>

class QPushButton;

namespace korvane {

class Capsule;
class LanguageSettings;

// The last scan's risk score, its verdict, the count per severity, the
// readiness verdict with two next steps and the way to the issue list. The
// verdict follows the score alone (RiskGuidance). The score reads "64 / 100"
// with "higher is riskier" beneath; up to three critical findings are named,
// each a button that opens its card.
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
    QString scaleHint() const;
    // The buttons of the critical findings shown, in report order.
    std::vector<QPushButton*> criticalButtons() const;

signals:
    void openIssuesRequested();
    // The finding at this place in the report.
    void openFindingRequested(std::size_t index);

private:
    void refresh();

    LanguageSettings& language_;
    std::optional<std::int64_t> score_;
    // The first critical findings, with their places in the report: all the
    // card keeps of a report, which may hold thousands of findings.
    std::vector<std::pair<std::size_t, ScanIssue>> firstCriticals_;
    ReportSummary summary_;
    QColor scoreColor_;

    QLabel* scoreTitle_;
    QLabel* score_label_;
    QLabel* notScanned_;
    QLabel* scaleHint_;
    QLabel* scale_;
    QWidget* criticalBox_;
    QLabel* criticalTitle_;
    std::vector<QPushButton*> criticals_;
    Capsule* badge_;
    QLabel* summaryTitle_;
    QLabel* summary_lines_[3];
    QLabel* readinessTitle_;
    QLabel* readinessMessage_;
    QLabel* actions_[2];
    QPushButton* viewIssues_;
};

} // namespace korvane
