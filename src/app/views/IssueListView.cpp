/*
 * Shows the Issues screen as a stack of three pages (busy indicator, empty state, finding list),
 * picked by content_ in refreshTexts after setState has worked it out. rebuildList turns report_
 * into matching_ by severity filter, search text and sort order, then has CardListView make only
 * the cards in view through makeRow. expanded_ and copied_ key each finding by its index in
 * report_->issues, so open cards and copied text follow a finding through refiltering and
 * resorting, and are cleared only when another report arrives. matching_ holds pointers into
 * report_, so it is rebuilt whenever report_ is replaced.
 */
#include "app/views/IssueListView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"
#include "app/views/components/Card.h"
#include "app/views/components/CardListView.h"
#include "app/views/components/EmptyStateView.h"
#include "app/views/components/IssueRowView.h"

#include <QButtonGroup>
#include <QCollator>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Labels of the filter segments: entry i names button i, whose id is cast to IssueFilter, so the
// order must stay all, critical, warning, info.
constexpr std::string_view filterKeys[] = {"issues.filter.all", "issues.filter.critical", "issues.filter.warning",
                                           "issues.filter.info"};
// Texts of the sort box items; an item's index is cast straight to SortOrder when chosen, so this
// order must follow the enum.
constexpr std::string_view sortKeys[] = {"issues.sort.report", "issues.sort.severity", "issues.sort.category",
                                         "issues.sort.title"};

// Ascending rank puts critical (0) before warning (1) before info (2).
int severityRank(Severity severity)
{
    switch (severity) {
    case Severity::critical: return 0;
    case Severity::warning: return 1;
    case Severity::info: break;
    }
    return 2;
}

// A combo box in the look of the tool buttons: the style sheet clears
// Fusion's drop-down button, and the box draws the theme's chevron itself.
class ToolComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The stock box is drawn first and the chevron over it, 10 px from the right edge and centred
    // vertically; dividing by the device pixel ratio gives logical size, so a 20 px pixmap at
    // ratio 2 takes 10 px.
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        const QPixmap chevron = theme::symbolPixmap(QStringLiteral("chevron.down"), theme::ink(0.8), 10);
        const QSizeF size = QSizeF(chevron.size()) / chevron.devicePixelRatio();
        painter.drawPixmap(QPointF(width() - 10 - size.width(), (height() - size.height()) / 2), chevron);
    }
};

// One look shared by the sort box and the Expand All and Collapse All buttons, so they match.
QString toolStyle()
{
    return QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 10px;")
        .arg(theme::css(theme::ink(0.9)), theme::css(theme::ink(0.07)), theme::css(theme::ink(0.2)));
}

} // namespace

IssueListView::IssueListView(LanguageSettings& language, QWidget* parent) : QWidget(parent), language_(language)
{
    setObjectName(QStringLiteral("issueList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    title_ = new QLabel(this);
    title_->setFont(theme::textStyle(20, QFont::Bold));
    column->addWidget(title_);

    // Pages are added as analyzing, empty, list; refreshTexts chooses them by widget, not by
    // index.
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    analyzing_ = new QWidget(stack_);
    auto* analyzing = new QVBoxLayout(analyzing_);
    analyzing->addStretch();
    auto* spinner = new QProgressBar(analyzing_);
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    analyzingText_ = new QLabel(analyzing_);
    analyzing->addWidget(spinner, 0, Qt::AlignHCenter);
    analyzing->addWidget(analyzingText_, 0, Qt::AlignHCenter);
    analyzing->addStretch();
    stack_->addWidget(analyzing_);

    empty_ = new EmptyStateView(stack_);
    stack_->addWidget(empty_);

    listPage_ = new QWidget(stack_);
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // Bound by reference so each slot of pills_ receives its new capsule.
    for (Capsule*& pill : pills_) {
        pill = new Capsule(listPage_);
        pills->addWidget(pill);
    }
    pills->addStretch();
    // Expand All and Collapse All beside the counts, so that the search
    // keeps the room its placeholder needs at the narrowest window.
    expandAll_ = new QPushButton(listPage_);
    collapseAll_ = new QPushButton(listPage_);
    for (QPushButton* button : {expandAll_, collapseAll_}) {
        button->setCursor(Qt::PointingHandCursor);
        pills->addWidget(button);
    }
    page->addLayout(pills);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    filterLabel_ = new QLabel(listPage_);
    filterRow->addWidget(filterLabel_);
    filterGroup_ = new QButtonGroup(this);
    filterGroup_->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        auto* segment = new QPushButton(listPage_);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        // Ids 0 to 3 equal the IssueFilter values, so a clicked id casts straight to a filter and
        // setFilter finds the button by int(filter).
        filterGroup_->addButton(segment, i);
        filterRow->addWidget(segment);
    }
    // Matches filter_'s starting value of all.
    filterGroup_->button(0)->setChecked(true);
    filterRow->addStretch();
    page->addLayout(filterRow);
    connect(filterGroup_, &QButtonGroup::idClicked, this, [this](int id) { setFilter(IssueFilter(id)); });

    auto* toolRow = new QHBoxLayout;
    toolRow->setSpacing(8);
    search_ = new QLineEdit(listPage_);
    search_->setObjectName(QStringLiteral("issueSearch"));
    search_->setClearButtonEnabled(true);
    toolRow->addWidget(search_, 1);
    sortLabel_ = new QLabel(listPage_);
    toolRow->addWidget(sortLabel_);
    sort_ = new ToolComboBox(listPage_);
    sort_->setObjectName(QStringLiteral("issueSort"));
    // Blank items, one per sort order; refreshTexts gives them text in the current language.
    for (std::size_t i = 0; i < std::size(sortKeys); ++i) sort_->addItem(QString());
    toolRow->addWidget(sort_);
    page->addLayout(toolRow);
    // Each change of the text reruns the whole filter, search and sort.
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so setSortOrder setting the
    // index does not call itself again.
    connect(sort_, &QComboBox::activated, this, [this](int index) { setSortOrder(SortOrder(index)); });
    connect(expandAll_, &QPushButton::clicked, this, [this] { setAllExpanded(true); });
    connect(collapseAll_, &QPushButton::clicked, this, [this] { setAllExpanded(false); });

    filterEmpty_ = new QLabel(listPage_);
    filterEmpty_->setObjectName(QStringLiteral("filterEmpty"));
    filterEmpty_->setTextFormat(Qt::PlainText);
    filterEmpty_->setWordWrap(true);
    filterEmpty_->setAlignment(Qt::AlignHCenter);
    filterEmpty_->setFont(theme::textStyle(10.5));
    filterEmpty_->hide();
    page->addWidget(filterEmpty_);
    cards_ = new CardListView(listPage_);
    cards_->setObjectName(QStringLiteral("issueCards"));
    page->addWidget(cards_, 1);
    stack_->addWidget(listPage_);

    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &IssueListView::refreshTexts);
    // report_ is already empty, so sameReport is true and no rebuild runs; refreshTexts shows the
    // empty page with the no-report texts.
    setState(std::nullopt, false);
    theme::follow(this, [this] { applyColors(); });
}

// Keeps report order and returns pointers into issues, valid only while that vector is unchanged;
// with filter warning and severities critical, warning, warning it returns the second and third.
std::vector<const ScanIssue*> IssueListView::filteredIssues(const std::vector<ScanIssue>& issues, IssueFilter filter)
{
    std::vector<const ScanIssue*> kept;
    for (const ScanIssue& issue : issues) {
        const bool keep = filter == IssueFilter::all ||
                          (filter == IssueFilter::critical && issue.severity == Severity::critical) ||
                          (filter == IssueFilter::warning && issue.severity == Severity::warning) ||
                          (filter == IssueFilter::info && issue.severity == Severity::info);
        if (keep) kept.push_back(&issue);
    }
    return kept;
}

void IssueListView::setState(const std::optional<ScanReport>& report, bool isScanning)
{
    // Whole reports are compared: an equal report keeps the list, open cards and copied texts, and
    // only the page may change.
    const bool sameReport = report_ == report;
    isScanning_ = isScanning;
    if (!sameReport) {
        report_ = report;
        // The saved indices belonged to the old report and would open or fill the wrong cards of
        // the new one.
        expanded_.clear();
        copied_.clear();
    }
    // A running scan takes the screen even with a report held; that report stays and shows again
    // once scanning ends.
    if (isScanning_)
        content_ = Content::analyzing;
    else if (report_ && !report_->issues.empty())
        content_ = Content::list;
    else if (report_)
        content_ = Content::noIssues;
    else
        content_ = Content::noReport;
    // With the same report matching_ is still valid, so the cards and their scroll place are left
    // as they are.
    if (!sameReport) rebuildList();
    refreshTexts();
}

void IssueListView::applyColors()
{
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(1))));
    analyzingText_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.8))));
    filterLabel_->setStyleSheet(QStringLiteral("color: %1; margin-right: 10px;").arg(theme::css(theme::ink(0.75))));
    for (int i = 0; i < 4; ++i) {
        // Only the outer segments are rounded, and with no spacing in the row the four buttons
        // read as one control.
        const char* corners = i == 0 ? "border-top-left-radius: 6px; border-bottom-left-radius: 6px;"
                            : i == 3 ? "border-top-right-radius: 6px; border-bottom-right-radius: 6px;"
                                     : "";
        filterGroup_->button(i)->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                                              " padding: 4px 16px; %4 }"
                                                              "QPushButton:checked { background: %5; color: %6; }")
                                                   .arg(theme::css(theme::ink(0.07)), theme::css(theme::ink(0.85)),
                                                        theme::css(theme::ink(0.16)), QString::fromLatin1(corners),
                                                        theme::css(theme::ink(0.28)), theme::css(theme::ink(1))));
    }
    theme::styleTextField(search_, theme::ink(0.9), theme::ink(0.72),
                          QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px;"
                                         " padding: 4px 10px; }")
                              .arg(theme::css(theme::ink(0.07)), theme::css(theme::ink(0.2))));
    // The sort box in the look of the buttons beside it, its list on the
    // scheme's own surface.
    sort_->setStyleSheet(QStringLiteral("QComboBox { %1 padding-right: 26px; }"
                                        "QComboBox::drop-down { border: none; background: transparent; width: 24px; }"
                                        "QComboBox::down-arrow { image: none; }"
                                        "QComboBox QAbstractItemView { color: %2; background: %3;"
                                        " selection-background-color: %4; selection-color: white; }")
                             .arg(toolStyle(), theme::css(theme::ink(0.92)),
                                  theme::css(QGuiApplication::palette().color(QPalette::Base)),
                                  theme::css(theme::accent())));
    theme::setTextColor(sortLabel_, theme::ink(0.75));
    for (QPushButton* button : {expandAll_, collapseAll_})
        button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(toolStyle()));
    theme::setTextColor(filterEmpty_, theme::ink(0.75));
    // The count pills, and every card made again in the new colours where the
    // list stood.
    refreshTexts();
    // The place in the list is kept across the remake, so a theme change does not scroll back to
    // the top.
    const CardListView::Position position = cards_->position();
    cards_->reset(matching_.size(), [this](std::size_t index, QWidget* parent) { return makeRow(index, parent); });
    cards_->setPosition(position);
}

void IssueListView::setFilter(IssueFilter filter)
{
    filter_ = filter;
    // Checks the segment when the filter is set from code, as showWorstSeverity and openFinding
    // do.
    filterGroup_->button(int(filter))->setChecked(true);
    rebuildList();
}

void IssueListView::setSearchText(const QString& text)
{
    search_->setText(text); // rebuilds through textChanged
}

QString IssueListView::searchText() const { return search_->text(); }

void IssueListView::setSortOrder(SortOrder order)
{
    sortOrder_ = order;
    // Keeps the box showing the order when it is set from code.
    sort_->setCurrentIndex(int(order));
    rebuildList();
}

void IssueListView::setAllExpanded(bool expanded)
{
    // Keys are worked out from report_'s data, so there is nothing to do without a report.
    if (!report_) return;
    for (const ScanIssue* issue : matching_) {
        // The finding's index in the report, the same key makeRow uses: the third issue gives 2.
        const std::size_t key = std::size_t(issue - report_->issues.data());
        if (expanded)
            expanded_.insert(key);
        else
            expanded_.erase(key);
    }
    // Every card is made again in its new state, where the list stood.
    const CardListView::Position position = cards_->position();
    cards_->reset(matching_.size(), [this](std::size_t index, QWidget* parent) { return makeRow(index, parent); });
    cards_->setPosition(position);
}

bool IssueListView::matchesSearch(const ScanIssue& issue, const QString& text) const
{
    // Whitespace around the text is ignored, and text of only spaces keeps every finding.
    const QString needle = text.trimmed();
    if (needle.isEmpty()) return true;
    const auto has = [&](const QString& haystack) { return haystack.contains(needle, Qt::CaseInsensitive); };
    const LanguageSettings::LocalizedIssueContent content = language_.localizedIssue(issue);
    if (has(content.title) || has(content.summary)) return true;
    // The English fields are searched too, so English words find findings while another language
    // is shown.
    if (has(QString::fromStdString(issue.title)) || has(QString::fromStdString(issue.summary))) return true;
    // Worked out once per finding, not once per evidence line.
    const reports::ReportPaths::BundleLocation bundle = reports::ReportPaths::bundleLocation(*report_);
    for (const std::string& evidence : issue.evidence) {
        if (has(QString::fromStdString(evidence))) return true;
        // Each evidence line is tried as stored and in the readable form ReportPaths gives it.
        if (has(QString::fromStdString(reports::ReportPaths::readable(evidence, bundle)))) return true;
    }
    return false;
}

void IssueListView::rebuildList()
{
    matching_.clear();
    if (report_) matching_ = filteredIssues(report_->issues, filter_);
    // Same trimmed test as matchesSearch; skipping it here saves a call per finding when nothing
    // is typed.
    if (report_ && !search_->text().trimmed().isEmpty()) {
        const QString text = search_->text();
        std::erase_if(matching_, [&](const ScanIssue* issue) { return !matchesSearch(*issue, text); });
    }
    // Report order needs no sort, since filteredIssues already keeps it.
    if (sortOrder_ != SortOrder::report && !matching_.empty()) {
        // Keys computed once per finding, then a stable sort over them.
        struct Keyed {
            const ScanIssue* issue;
            int severity;
            QString text;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(matching_.size());
        for (const ScanIssue* issue : matching_) {
            QString text;
            // Only the text the chosen order compares is looked up; for severity it stays empty.
            if (sortOrder_ == SortOrder::category) text = language_.localizedCategory(QString::fromStdString(issue->category));
            if (sortOrder_ == SortOrder::title) text = language_.localizedIssue(*issue).title;
            keyed.push_back({issue, severityRank(issue->severity), text});
        }
        QCollator collator(language_.locale());
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Severity compares ranks only; category and title compare collated text, then a category
        // tie goes to the worse severity, and remaining ties keep report order through the stable
        // sort. Two findings in one category, warning then critical, come out critical first.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (sortOrder_ == SortOrder::severity) return a.severity < b.severity;
            const int order = collator.compare(a.text, b.text);
            if (order != 0) return order < 0;
            return sortOrder_ == SortOrder::category && a.severity < b.severity;
        });
        // Written back in place; keyed has exactly one entry per element of matching_.
        for (std::size_t i = 0; i < keyed.size(); ++i) matching_[i] = keyed[i].issue;
    }
    cards_->reset(matching_.size(), [this](std::size_t index, QWidget* parent) { return makeRow(index, parent); });
    // Shown only when the report has findings but filter and search keep none; a report without
    // findings shows the empty page instead.
    filterEmpty_->setVisible(report_ && !report_->issues.empty() && matching_.empty());
}

QWidget* IssueListView::makeRow(std::size_t index, QWidget* parent)
{
    const ScanIssue& issue = *matching_[index];
    // Pointer minus the start of the report's vector, so matching_ must point into the current
    // report_.
    const std::size_t key = std::size_t(&issue - report_->issues.data());
    auto* row = new IssueRowView(issue, language_, parent, reports::ReportPaths::bundleLocation(*report_));
    // Cards are destroyed when scrolled out, so a remade card takes its open state and copied text
    // from these maps.
    if (expanded_.contains(key)) row->setExpanded(true);
    if (const auto found = copied_.find(key); found != copied_.end()) row->restoreCopiedField(found->second);
    // The lambda holds the report key, not the row index, so the state stays with the finding
    // after a resort.
    connect(row, &IssueRowView::expandedChanged, this, [this, key](bool expanded) {
        if (expanded)
            expanded_.insert(key);
        else
            expanded_.erase(key);
    });
    connect(row, &IssueRowView::copied, this, [this, key](const QString& text) { copied_[key] = text; });
    connect(row, &IssueRowView::showInFolderRequested, this, &IssueListView::showInFolderRequested);
    return row;
}

void IssueListView::showWorstSeverity()
{
    IssueFilter worst = IssueFilter::all;
    if (report_) {
        // One flag per severity, indexed by the enum's integer value.
        bool seen[3] = {false, false, false};
        for (const ScanIssue& issue : report_->issues) seen[int(issue.severity)] = true;
        // The first severity present in the order critical, warning, info wins; a report with no
        // findings, or none at all, leaves the filter at all.
        if (seen[int(Severity::critical)])
            worst = IssueFilter::critical;
        else if (seen[int(Severity::warning)])
            worst = IssueFilter::warning;
        else if (seen[int(Severity::info)])
            worst = IssueFilter::info;
    }
    setFilter(worst);
}

IssueRowView* IssueListView::openFinding(std::size_t reportIndex)
{
    // No report or an index past the end gives nullptr and changes nothing.
    if (!report_ || reportIndex >= report_->issues.size()) return nullptr;
    const ScanIssue* issue = &report_->issues[reportIndex];
    auto place = std::find(matching_.begin(), matching_.end(), issue);
    if (place == matching_.end()) {
        // Switching to all rebuilds the list but keeps the search text, so a finding the search
        // hides is still missing and nullptr is returned.
        setFilter(IssueFilter::all);
        place = std::find(matching_.begin(), matching_.end(), issue);
        if (place == matching_.end()) return nullptr;
    }
    // Recorded before showRow so a card made while scrolling opens; the check after it covers a
    // card that already existed closed.
    expanded_.insert(reportIndex);
    IssueRowView* row = showRow(std::size_t(place - matching_.begin()));
    if (row && !row->isExpanded()) row->setExpanded(true);
    return row;
}

std::vector<IssueRowView*> IssueListView::rows() const
{
    std::vector<IssueRowView*> shown;
    // Every card comes from makeRow, which makes an IssueRowView, hence the cast.
    for (const auto& [index, card] : cards_->visibleCards()) shown.push_back(static_cast<IssueRowView*>(card));
    return shown;
}

IssueRowView* IssueListView::showRow(std::size_t index)
{
    return static_cast<IssueRowView*>(cards_->scrollToCard(index));
}

void IssueListView::refreshTexts()
{
    title_->setText(language_.text("issues.title"));
    analyzingText_->setText(language_.text("issues.analyzing"));
    cards_->setAccessibleName(language_.text("issues.title"));
    switch (content_) {
    case Content::analyzing: stack_->setCurrentWidget(analyzing_); break;
    case Content::list: stack_->setCurrentWidget(listPage_); break;
    case Content::noIssues:
        empty_->setTexts(language_.text("issues.empty.title"), language_.text("issues.empty.subtitle"));
        stack_->setCurrentWidget(empty_);
        break;
    case Content::noReport:
        empty_->setTexts(language_.text("issues.no_results.title"), language_.text("issues.no_results.subtitle"));
        stack_->setCurrentWidget(empty_);
        break;
    }
    // Without a report the pills read zero; they count the report's totals, not what the filter
    // keeps.
    const ReportSummary summary = report_ ? report_->summary : ReportSummary{};
    pills_[0]->set(language_.format("issues.count.critical", summary.criticalCount), theme::red(), {}, 0.2, 0.5);
    pills_[1]->set(language_.format("issues.count.warning", summary.warningCount), theme::orange(), {}, 0.2, 0.5);
    pills_[2]->set(language_.format("issues.count.info", summary.infoCount), theme::blue(), {}, 0.2, 0.5);
    filterLabel_->setText(language_.text("issues.filter.label"));
    // Each segment says how many findings it keeps.
    for (int i = 0; i < 4; ++i) {
        // The count uses the severity alone and ignores the search text.
        const std::size_t kept = report_ ? filteredIssues(report_->issues, IssueFilter(i)).size() : 0;
        filterGroup_->button(i)->setText(
            report_ ? language_.format("issues.filter.count", language_.text(filterKeys[i]), int(kept))
                    : language_.text(filterKeys[i]));
        // The accessible name leaves out the count, so it stays the same as the report changes.
        filterGroup_->button(i)->setAccessibleName(language_.text(filterKeys[i]));
    }
    filterEmpty_->setText(language_.text("issues.filter.empty"));
    search_->setPlaceholderText(language_.text("issues.search.placeholder"));
    // Wide enough for the whole placeholder, its padding and the clear button.
    search_->setMinimumWidth(search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 56);
    search_->setAccessibleName(language_.text("issues.search.placeholder"));
    sortLabel_->setText(language_.text("issues.sort.label"));
    sort_->setAccessibleName(language_.text("issues.sort.label"));
    // Indices here match those of sortKeys and of SortOrder.
    for (std::size_t i = 0; i < std::size(sortKeys); ++i) sort_->setItemText(int(i), language_.text(sortKeys[i]));
    expandAll_->setText(language_.text("issues.expand_all"));
    collapseAll_->setText(language_.text("issues.collapse_all"));
}

QStringList IssueListView::pillTexts() const { return {pills_[0]->text(), pills_[1]->text(), pills_[2]->text()}; }

QStringList IssueListView::filterTitles() const
{
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles.append(filterGroup_->button(i)->text());
    return titles;
}

QString IssueListView::titleText() const { return title_->text(); }

QString IssueListView::filterEmptyText() const { return filterEmpty_->isHidden() ? QString() : filterEmpty_->text(); }

} // namespace korvane
