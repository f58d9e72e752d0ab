#pragma once

#include "core/models/ScanReport.h"

#include <QWidget>

#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class Capsule;
class EmptyStateView;
class IssueRowView;
class LanguageSettings;

// The Issues screen: title, the count pills of the report's totals, the
// severity filter and the cards of the matching findings, or a placeholder.
// Cards are made as the list scrolls to them, so a large report opens at once.
class IssueListView : public QWidget {
    Q_OBJECT
public:
    enum class IssueFilter { all, critical, warning, info };
    // What the screen shows below its title.
    enum class Content { analyzing, list, noIssues, noReport };

    static constexpr int rowsPerBatch = 20;

    IssueListView(LanguageSettings& language, QWidget* parent = nullptr);

    void setState(const std::optional<ScanReport>& report, bool isScanning);
    void setFilter(IssueFilter filter);
    IssueFilter filter() const { return filter_; }

    static std::vector<const ScanIssue*> filteredIssues(const std::vector<ScanIssue>& issues, IssueFilter filter);

    Content content() const { return content_; }
    QStringList pillTexts() const;
    QStringList filterTitles() const;
    QString titleText() const;
    EmptyStateView* emptyState() const { return empty_; }
    // The cards made so far, in list order.
    std::vector<IssueRowView*> rows() const { return rows_; }
    std::size_t matchingCount() const { return matching_.size(); }
    // Makes cards until at least `count` exist (or every match has one).
    void ensureRows(std::size_t count);

private:
    void rebuildList();
    void refreshTexts();
    void fillOnScroll();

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
    QButtonGroup* filterGroup_;
    QScrollArea* scroll_;
    QWidget* listBody_;
    QVBoxLayout* listLayout_;
    std::vector<const ScanIssue*> matching_;
    std::vector<IssueRowView*> rows_;
    std::vector<QWidget*> chunks_; // groups of rowsPerBatch cards
};

} // namespace korvane
