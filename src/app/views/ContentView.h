#pragma once

#include <QMainWindow>

#include "app/views/ScanErrorSheetView.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QActionGroup;
class QListWidget;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace korvane {

class AppUpdater;
class AppViewModel;
class BuildLogView;
class DashboardView;
class IssueListView;
class LanguageSettings;

// The single window: the sidebar with the three screens, the detail area on
// its gradient, the toolbar (language menu, report export, update check) and
// the error sheet.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    enum class NavigationItem { dashboard, issues, logs };
    // Fits a 1366x768 screen with room for a desktop's panels.
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 600;
    // The screens are no wider than this on a wide window.
    static constexpr int maximumContentWidth = 1200;

    ContentView(AppViewModel& viewModel, AppUpdater& updater, LanguageSettings& language, QWidget* parent = nullptr);

    NavigationItem selectedNavigation() const { return selected_; }
    void setSelectedNavigation(NavigationItem item);

    static QString icon(NavigationItem item);
    static const char* titleKey(NavigationItem item);

    DashboardView* dashboard() const { return dashboard_; }
    IssueListView* issueList() const { return issues_; }
    BuildLogView* buildLog() const { return logs_; }
    QListWidget* sidebar() const { return sidebar_; }
    QToolButton* languageButton() const { return languageButton_; }
    QAction* exportAction() const { return exportAction_; }
    QAction* exportHtmlAction() const { return exportHtmlAction_; }
    QAction* extendedChecksAction() const { return extendedAction_; }
    QAction* reviewChecksAction() const { return reviewAction_; }
    QAction* toolbarUpdateAction() const { return toolbarUpdate_; }
    QAction* menuUpdateAction() const { return menuUpdate_; }
    QList<QAction*> languageActions() const;
    // The open error sheet, or null.
    ScanErrorSheetView* errorSheet() const { return sheet_; }
    QString sidebarTitle() const;

    // Asked when the window closes while a scan runs; true stops the scan
    // and closes. By default a message box asks the user.
    using QuitConfirmation = std::function<bool()>;
    void setQuitConfirmation(QuitConfirmation confirmation) { confirmQuit_ = std::move(confirmation); }
    QAction* quitAction() const { return quitAction_; }
    QAction* cancelScanAction() const { return cancelAction_; }
    QAction* openAction() const { return openAction_; }
    QAction* runScanAction() const { return runAction_; }
    QAction* saveLogAction() const { return saveLogAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QMenu* recentMenu() const { return recentMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    // The line shown after an export: the saved file's path and Show in
    // Folder, until closed or the next export.
    QWidget* exportNotice() const { return exportNotice_; }
    QString exportNoticeText() const;
    QPushButton* showInFolderButton() const { return showInFolder_; }
    // Opens a folder in the file manager; replaced by tests.
    std::function<void(const QUrl&)> openFolder;
    // Opens the folder holding a file or folder: the export notice's Show
    // in Folder, and an evidence entry's.
    void showInFolder(const QString& path);
    // The keyboard shortcuts the Help menu lists, one "keys<TAB>command" a line.
    QString shortcutsText() const;
    // Dashboard, Issues, Build Logs.
    QList<QAction*> screenActions() const { return screenActions_; }
    // The About dialog while it is open, or null.
    QDialog* aboutDialog() const { return about_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool askToStopScan();
    void showAbout();
    void showShortcuts();
    void rebuildRecentMenu();
    void showExportNotice(const QString& path);
    void refreshExportNotice();

    void applyColors();
    void refreshTexts();
    void refreshTitle();
    void refreshToolbar();
    void refreshScreens();
    void refreshLog();
    void presentError();

    AppViewModel& viewModel_;
    AppUpdater& updater_;
    LanguageSettings& language_;
    NavigationItem selected_ = NavigationItem::dashboard;

    QWidget* sidebarPanel_;
    QLabel* sidebarTitle_;
    QListWidget* sidebar_;
    QStackedWidget* stack_;
    DashboardView* dashboard_;
    IssueListView* issues_;
    BuildLogView* logs_;
    QToolBar* toolbar_;
    QToolButton* languageButton_;
    QActionGroup* languageGroup_;
    QAction* exportAction_;
    QAction* exportHtmlAction_ = nullptr;
    QAction* extendedAction_;
    QAction* reviewAction_;
    QAction* toolbarUpdate_;
    QAction* menuUpdate_;
    QMenu* appMenu_;
    QAction* quitAction_;
    QAction* cancelAction_;
    QAction* openAction_;
    QAction* runAction_;
    QAction* saveLogAction_;
    QAction* aboutAction_;
    QList<QAction*> screenActions_;
    QMenu* fileMenu_;
    QMenu* viewMenu_;
    QWidget* exportNotice_;
    QLabel* exportNoticeLabel_;
    QPushButton* showInFolder_;
    QPushButton* closeNotice_;
    QString exportedPath_;
    QMenu* recentMenu_;
    QMenu* helpMenu_;
    QAction* shortcutsAction_;
    QAction* helpAboutAction_;
    QPointer<QDialog> about_;
    QuitConfirmation confirmQuit_;
    QPointer<ScanErrorSheetView> sheet_;
};

} // namespace korvane
