#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace korvane {

class AppViewModel;
class DropZoneView;
class LanguageSettings;
class ProgressCard;
class RiskScoreCard;

// The first screen: title, drop zone, the scheme row of a buildable project,
// the risk score card and the progress card. It holds no scan state; every
// value comes from the view model.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    DashboardView(AppViewModel& viewModel, LanguageSettings& language, QWidget* parent = nullptr);

    DropZoneView* dropZone() const { return dropZone_; }
    RiskScoreCard* riskCard() const { return riskCard_; }
    ProgressCard* progressCard() const { return progressCard_; }
    QWidget* schemeRow() const { return schemeRow_; }
    QComboBox* schemePicker() const { return schemePicker_; }

    // The dashboard is shown anew: the activity list starts collapsed, and
    // what changed while another screen was shown is drawn.
    void shownAnew();

signals:
    void openIssuesRequested();
    void openFindingRequested(std::size_t index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void refreshTexts();

    AppViewModel& viewModel_;
    LanguageSettings& language_;
    QLabel* title_;
    DropZoneView* dropZone_;
    QWidget* schemeRow_;
    QLabel* schemeTitle_;
    QWidget* schemeLoading_;
    QLabel* schemeLoadingText_;
    QComboBox* schemePicker_;
    QPushButton* schemeReload_;
    RiskScoreCard* riskCard_;
    ProgressCard* progressCard_;
    bool updatingPicker_ = false;
    bool refreshPending_ = false;
    // Changes came during a scan while another screen was shown: drawn when
    // the dashboard shows or the scan ends.
    bool stale_ = false;
    QStringList shownSchemes_;
    std::optional<QString> shownSelection_;
};

} // namespace korvane
