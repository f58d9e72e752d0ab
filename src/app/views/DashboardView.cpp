/*
 * The dashboard screen. It stacks a title, a drop zone, a scheme picker row, a risk score card and
 * a progress card in one column, and forwards their requests to the view model. All drawing
 * happens in refresh(), which reads the view model's current state and pushes it into the child
 * widgets. View model signals go through scheduleRefresh() instead, which combines bursts of
 * changes into one redraw. A scan on another screen leaves the view marked stale, and it is
 * redrawn when shown again. The updatingPicker_ flag stops refresh's own changes to the picker
 * from being sent back to the view model.
 */
#include "app/views/DashboardView.h"

#include "app/AppViewModel.h"
#include "app/LanguageSettings.h"
#include "app/views/Theme.h"
#include "app/views/components/DropZoneView.h"
#include "app/views/components/ProgressCard.h"
#include "app/views/components/RiskScoreCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace korvane {

DashboardView::DashboardView(AppViewModel& viewModel, LanguageSettings& language, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), language_(language)
{
    setObjectName(QStringLiteral("dashboard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    title_ = new QLabel(this);
    title_->setFont(theme::textStyle(20, QFont::DemiBold));
    column->addWidget(title_);

    dropZone_ = new DropZoneView(language_, this);
    // The drop zone only asks; the view model decides whether a dropped item or a path is
    // accepted.
    dropZone_->dropAction = [this](const QMimeData* data) { return viewModel_.acceptDroppedItems(data); };
    dropZone_->acceptsPath = [this](const QString& path) { return viewModel_.acceptsInputPath(path); };
    connect(dropZone_, &DropZoneView::pickRequested, &viewModel_, &AppViewModel::pickInputFile);
    connect(dropZone_, &DropZoneView::rescanRequested, &viewModel_, &AppViewModel::startScan);
    column->addWidget(dropZone_);

    schemeRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(schemeRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    schemeTitle_ = new QLabel(schemeRow_);
    schemeTitle_->setFont(theme::textStyle(11, QFont::DemiBold));
    row->addWidget(schemeTitle_);
    schemeLoading_ = new QWidget(schemeRow_);
    auto* loading = new QHBoxLayout(schemeLoading_);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(schemeLoading_);
    // A range of 0 to 0 makes the bar an indefinite busy indicator rather than a percentage.
    spinner->setRange(0, 0);
    spinner->setFixedSize(60, 6);
    spinner->setTextVisible(false);
    schemeLoadingText_ = new QLabel(schemeLoading_);
    loading->addWidget(spinner);
    loading->addWidget(schemeLoadingText_);
    row->addWidget(schemeLoading_);
    schemePicker_ = new QComboBox(schemeRow_);
    schemePicker_->setMaximumWidth(380);
    schemePicker_->setMinimumWidth(220);
    row->addWidget(schemePicker_);
    schemeReload_ = new QPushButton(schemeRow_);
    row->addWidget(schemeReload_);
    row->addStretch();
    column->addWidget(schemeRow_);
    connect(schemeReload_, &QPushButton::clicked, &viewModel_, &AppViewModel::refreshSchemes);
    connect(schemePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing the combo box gives index -1. Rebuilding it inside refresh() sets
        // updatingPicker_, so neither case writes a selection back to the view model.
        if (updatingPicker_ || index < 0) return;
        const QVariant value = schemePicker_->itemData(index);
        // Only the "none" placeholder item is added without data, so choosing it clears the
        // selected scheme.
        viewModel_.setSelectedScheme(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });

    theme::follow(this, [this] {
        for (QLabel* label : {title_, schemeTitle_})
            label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(1))));
        schemeLoadingText_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.75))));
        schemeReload_->setIcon(theme::symbolIcon(QStringLiteral("arrow.clockwise"), theme::ink(0.9), 12));
    });

    riskCard_ = new RiskScoreCard(language_, this);
    connect(riskCard_, &RiskScoreCard::openIssuesRequested, this, &DashboardView::openIssuesRequested);
    connect(riskCard_, &RiskScoreCard::openFindingRequested, this, &DashboardView::openFindingRequested);
    column->addWidget(riskCard_);

    progressCard_ = new ProgressCard(language_, this);
    connect(progressCard_, &ProgressCard::startRequested, &viewModel_, &AppViewModel::startScan);
    connect(progressCard_, &ProgressCard::cancelRequested, &viewModel_, &AppViewModel::cancelScan);
    column->addWidget(progressCard_);
    column->addStretch();

    // Every listed change funnels into one scheduled redraw. UniqueConnection keeps a second
    // identical connection from doubling the calls.
    for (auto signal : {&AppViewModel::inputURLChanged, &AppViewModel::reportChanged, &AppViewModel::isScanningChanged,
                        &AppViewModel::progressChanged, &AppViewModel::progressMessageChanged,
                        &AppViewModel::scanEventsChanged, &AppViewModel::availableSchemesChanged,
                        &AppViewModel::selectedSchemeChanged, &AppViewModel::isLoadingSchemesChanged,
                        &AppViewModel::derivedStateChanged})
        connect(&viewModel_, signal, this, &DashboardView::scheduleRefresh, Qt::UniqueConnection);
    // A language switch redraws at once rather than through the scheduler, so the texts change
    // even during a scan on another screen.
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &DashboardView::refresh);
    refresh();
}

// A streaming build changes several properties per chunk; they are drawn
// once per pass of the event loop, and during a scan not at all while
// another screen is shown (the build log streams on its own screen), but
// when the dashboard shows again or the scan ends.
void DashboardView::scheduleRefresh()
{
    // A redraw is already queued for this pass of the event loop, so further changes ride along
    // with it.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        // During a scan with another stack page shown, this widget is not visible within the
        // window. It is marked stale and catches up in shownAnew() or showEvent().
        if (viewModel_.isScanning() && !isVisibleTo(window())) {
            stale_ = true;
            return;
        }
        refresh();
    });
}

void DashboardView::shownAnew()
{
    // Each return to the dashboard starts with the progress card collapsed.
    progressCard_->setExpanded(false);
    if (stale_) refresh();
}

void DashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_) refresh();
}

void DashboardView::refreshTexts()
{
    title_->setText(language_.text("dashboard.title"));
    schemeTitle_->setText(language_.text("scheme.title"));
    schemeLoadingText_->setText(language_.text("scheme.loading"));
    schemeReload_->setText(language_.text("scheme.refresh"));
    schemePicker_->setAccessibleName(language_.text("scheme.title"));
}

void DashboardView::refresh()
{
    stale_ = false;
    refreshTexts();
    const bool scanning = viewModel_.isScanning();
    dropZone_->setState(viewModel_.inputURL(), scanning, viewModel_.dropzoneHintKey());

    schemeRow_->setVisible(viewModel_.shouldShowSchemePicker());
    const bool loadingSchemes = viewModel_.isLoadingSchemes();
    schemeLoading_->setVisible(loadingSchemes);
    schemePicker_->setVisible(!loadingSchemes);
    const QStringList schemes = viewModel_.availableSchemes();
    const std::optional<QString>& selected = viewModel_.selectedScheme();
    const QString noneText = language_.text("scheme.none");
    // Rebuilding is needed when the list or the selection differ from what the picker shows. With
    // an empty list, a language switch changes nothing else, so the old-language "none" text in
    // item 0 is what triggers the rebuild.
    if (schemes != shownSchemes_ || selected != shownSelection_ || (schemes.isEmpty() && schemePicker_->itemText(0) != noneText)) {
        updatingPicker_ = true;
        schemePicker_->clear();
        if (schemes.isEmpty()) {
            schemePicker_->addItem(noneText);
        } else {
            for (const QString& scheme : schemes) schemePicker_->addItem(scheme, scheme);
            // A selection missing from the list gives indexOf -1, clamped to 0, so the first
            // scheme is shown. The view model is not told, because updatingPicker_ is still set.
            schemePicker_->setCurrentIndex(selected ? std::max<qsizetype>(0, schemes.indexOf(*selected)) : 0);
        }
        updatingPicker_ = false;
        shownSchemes_ = schemes;
        shownSelection_ = selected;
    }
    // Picking is locked while scanning, and when the only item is the "none" placeholder.
    schemePicker_->setEnabled(!scanning && !schemes.isEmpty());
    schemeReload_->setEnabled(!scanning && !loadingSchemes);

    riskCard_->setReport(viewModel_.report());
    progressCard_->setState(scanning, viewModel_.progress(), viewModel_.progressMessage(), viewModel_.scanEvents(),
                            viewModel_.canScan());
}

} // namespace korvane
