#pragma once

#include "core/models/ScanReport.h"

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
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
    // The order of the cards: as the report lists them, or by severity
    // (critical first), category or title, each in the interface language
    // and keeping report order among equals.
    enum class SortOrder { report, severity, category, title };

    IssueListView(LanguageSettings& language, QWidget* parent = nullptr);

    void setState(const std::optional<ScanReport>& report, bool isScanning);
    void setFilter(IssueFilter filter);
    IssueFilter filter() const { return filter_; }
    // Keeps the findings whose title, summary (in the interface language or
    // in English) or evidence contains the text, ignoring letter case.
    void setSearchText(const QString& text);
    QString searchText() const;
    void setSortOrder(SortOrder order);
    SortOrder sortOrder() const { return sortOrder_; }
    // Opens or closes the cards of every finding the filter and search keep.
    void setAllExpanded(bool expanded);
    bool matchesSearch(const ScanIssue& issue, const QString& text) const;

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

signals:
    // Show in Folder on a card's evidence: the path it names.
    void showInFolderRequested(const QString& path);

private:
    void rebuildList();
    void refreshTexts();
    void applyColors();
    QWidget* makeRow(std::size_t index, QWidget* parent);

    LanguageSettings& language_;
    std::optional<ScanReport> report_;
    bool isScanning_ = false;
    IssueFilter filter_ = IssueFilter::all;
    SortOrder sortOrder_ = SortOrder::report;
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
    QLineEdit* search_;
    QLabel* sortLabel_;
    QComboBox* sort_;
    QPushButton* expandAll_;
    QPushButton* collapseAll_;
    CardListView* cards_;
    std::vector<const ScanIssue*> matching_;
    // Per finding of report_ (by its place in the report): open cards and
    // the text last copied from a card.
    std::set<std::size_t> expanded_;
    std::map<std::size_t, QString> copied_;
};

} // namespace korvane
