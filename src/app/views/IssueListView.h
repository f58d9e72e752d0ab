#pragma once

#include "core/models/ScanReport.h"

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QButtonGroup;
class QLabel;
class QStackedWidget;

namespace korvane {

class Capsule;
class CardListView;
class EmptyStateView;
class IssueRowView;
class LanguageSettings;

// The Issues screen: title, the count pills of the report's totals, the
// severity filter and the cards of the matching findings, or a placeholder.
// Only the cards in view exist (CardListView), so a report of any size opens
// at once; which cards are open and what was copied is kept per finding.
class IssueListView : public QWidget {
    Q_OBJECT
public:
    enum class IssueFilter { all, critical, warning, info };
    // What the screen shows below its title.
    enum class Content { analyzing, list, noIssues, noReport };

    IssueListView(LanguageSettings& language, QWidget* parent = nullptr);

    void setState(const std::optional<ScanReport>& report, bool isScanning);
    void setFilter(IssueFilter filter);
    IssueFilter filter() const { return filter_; }

    static std::vector<const ScanIssue*> filteredIssues(const std::vector<ScanIssue>& issues, IssueFilter filter);

    Content content() const { return content_; }
    QStringList pillTexts() const;
    QStringList filterTitles() const;
    QString titleText() const;
    // The message shown when the filter keeps no finding (empty when hidden).
    QString filterEmptyText() const;
    EmptyStateView* emptyState() const { return empty_; }
    // The cards in view, in list order.
    std::vector<IssueRowView*> rows() const;
    std::size_t matchingCount() const { return matching_.size(); }
    // The findings the filter keeps, in list order.
    const std::vector<const ScanIssue*>& matchingIssues() const { return matching_; }
    // Scrolls the n-th matching finding's card into view and returns it.
    IssueRowView* showRow(std::size_t index);
    CardListView* cardList() const { return cards_; }
    // Filters to the worst severity the report has (all when it has none).
    void showWorstSeverity();
    // Shows the card of the finding at this place in the report, opened; the
    // filter becomes "all" if it hid the finding.
    IssueRowView* openFinding(std::size_t reportIndex);

private:
    void rebuildList();
    void refreshTexts();
    QWidget* makeRow(std::size_t index, QWidget* parent);

    LanguageSettings& language_;
    std::optional<ScanReport> report_;
    bool isScanning_ = false;
    IssueFilter filter_ = IssueFilter::all;
    Content content_ = Content::noReport;

    QLabel* title_;
    QStackedWidget* stack_;
    QWidget* analyzing_;
    QLabel* analyzingText_;
    EmptyStateView* empty_;
    QWidget* listPage_;
    Capsule* pills_[3];
    QLabel* filterLabel_;
    QLabel* filterEmpty_;
    QButtonGroup* filterGroup_;
    CardListView* cards_;
    std::vector<const ScanIssue*> matching_;
    // Per finding of report_ (by its place in the report): open cards and
    // the text last copied from a card.
    std::set<std::size_t> expanded_;
    std::map<std::size_t, QString> copied_;
};

} // namespace korvane
