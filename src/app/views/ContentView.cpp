/*
 * Builds the main window: a sidebar listing three screens, a stack showing the chosen one over a
 * gradient backdrop, a toolbar, the menus, an export notice and an error sheet. The constructor
 * creates everything and connects the view model's signals to refresh methods: refreshToolbar
 * enables actions, refreshScreens and refreshLog update the Issues and Build Logs screens,
 * presentError opens or closes the error sheet and refreshTexts follows the language. The order of
 * navigationItems ties together the sidebar rows, the stack pages, the View menu shortcuts and the
 * enum values. Closing the window asks before stopping a running scan.
 */
#include "app/views/ContentView.h"

#include "app/AppUpdater.h"
#include "app/AppViewModel.h"
#include "app/LanguageSettings.h"
#include "app/PathExtension.h"
#include "app/views/AboutDialog.h"
#include "app/views/BuildLogView.h"
#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/ScanErrorSheetView.h"
#include "app/views/Theme.h"
#include "app/views/components/IssueRowView.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// setSelectedNavigation uses int(item) as both sidebar row and stack index, so this order lines up
// with the enum values and with the order the pages are added to the stack.
constexpr ContentView::NavigationItem navigationItems[] = {
    ContentView::NavigationItem::dashboard, ContentView::NavigationItem::issues, ContentView::NavigationItem::logs};

// The detail area's backdrop: a diagonal gradient from the top-left corner.
class GradientPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient is repainted from the current theme colours on every paint; applyColors calls
    // update so a theme change repaints it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, theme::backdropStart());
        gradient.setColorAt(1, theme::backdropEnd());
        painter.fillRect(rect(), gradient);
    }
};

// A scroll area that gives its screen the height the screen needs at the
// width it gets: QScrollArea itself sizes a resizable widget from its
// minimum size hint, which knows nothing of wrapped texts, so a narrow
// window squeezed the wrapped lines of the dashboard into each other.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // The viewport's width changes with the area, so the screen's needed height is computed again.
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fit();
    }
    // A layout request from the screen means its content changed, for example a text that now
    // wraps differently, so its height is fitted again; the event still goes on to QScrollArea.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Screens without height-for-width are left to QScrollArea's own sizing. Example: a viewport
    // 600 wide and a screen that needs 900 at that width get a minimum height of 900, so the area
    // scrolls instead of squeezing the lines.
    void fit()
    {
        QWidget* screen = widget();
        if (!screen || !screen->hasHeightForWidth()) return;
        screen->setMinimumHeight(screen->heightForWidth(viewport()->width()));
    }
};

// A screen that scrolls when the window is too short for it.
QScrollArea* scrolling(QWidget* screen)
{
    // The area has no parent yet; adding it to the stack takes ownership.
    auto* area = new FittingScrollArea;
    area->setWidget(screen);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Without horizontal scrolling the screen's width follows the viewport, the width fit measures
    // with, and only height scrolls.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area, its viewport and the screen stay transparent so the gradient backdrop shows
    // through.
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    screen->setAutoFillBackground(false);
    return area;
}

} // namespace

// Builds the sidebar, the detail area, the toolbar and the menus, connects them to the view model,
// updater and language settings, and runs each refresh once so the window starts consistent.
ContentView::ContentView(AppViewModel& viewModel, AppUpdater& updater, LanguageSettings& language, QWidget* parent)
    : QMainWindow(parent), viewModel_(viewModel), updater_(updater), language_(language)
{
    setMinimumSize(minimumWidth, minimumHeight);
    setWindowIcon(QIcon(QStringLiteral(":/korvane.svg")));

    auto* central = new QWidget(this);
    auto* split = new QHBoxLayout(central);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    sidebarPanel_ = new QWidget(central);
    sidebarPanel_->setObjectName(QStringLiteral("sidebar"));
    // The sidebar keeps a fixed width of 220; only the detail area grows with the window.
    sidebarPanel_->setFixedWidth(220);
    sidebarPanel_->setAutoFillBackground(true);
    auto* sidebarColumn = new QVBoxLayout(sidebarPanel_);
    sidebarColumn->setContentsMargins(12, 16, 12, 12);
    sidebarColumn->setSpacing(10);
    sidebarTitle_ = new QLabel(sidebarPanel_);
    sidebarTitle_->setFont(theme::textStyle(15, QFont::Bold));
    sidebarColumn->addWidget(sidebarTitle_);
    sidebar_ = new QListWidget(sidebarPanel_);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    sidebar_->setFont(theme::textStyle(10.5));
    // Each row stores its NavigationItem under Qt::UserRole; the texts and icons are set later by
    // refreshTexts and applyColors.
    for (NavigationItem item : navigationItems) {
        auto* row = new QListWidgetItem(QString(), sidebar_);
        row->setData(Qt::UserRole, int(item));
    }
    sidebarColumn->addWidget(sidebar_, 1);
    split->addWidget(sidebarPanel_);

    auto* detail = new GradientPanel(central);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(24, 24, 24, 24);
    stack_ = new QStackedWidget(detail);
    // The screens are created without a parent; adding them to the stack reparents them.
    dashboard_ = new DashboardView(viewModel_, language_);
    issues_ = new IssueListView(language_);
    logs_ = new BuildLogView(language_);
    // Only the dashboard is wrapped in a fitting scroll area; Issues and Build Logs go into the
    // stack as they are.
    stack_->addWidget(scrolling(dashboard_));
    stack_->addWidget(issues_);
    stack_->addWidget(logs_);
    exportNotice_ = new QWidget(detail);
    exportNotice_->setObjectName(QStringLiteral("exportNotice"));
    exportNotice_->setAttribute(Qt::WA_StyledBackground);
    auto* noticeRow = new QHBoxLayout(exportNotice_);
    noticeRow->setContentsMargins(12, 6, 8, 6);
    noticeRow->setSpacing(8);
    exportNoticeLabel_ = new QLabel(exportNotice_);
    exportNoticeLabel_->setTextFormat(Qt::PlainText);
    // The ignored horizontal policy lets a long exported path shrink the label instead of widening
    // the window.
    exportNoticeLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    noticeRow->addWidget(exportNoticeLabel_, 1);
    showInFolder_ = new QPushButton(exportNotice_);
    showInFolder_->setObjectName(QStringLiteral("showInFolder"));
    closeNotice_ = new QPushButton(exportNotice_);
    closeNotice_->setObjectName(QStringLiteral("closeExportNotice"));
    for (QPushButton* button : {showInFolder_, closeNotice_}) {
        button->setCursor(Qt::PointingHandCursor);
        noticeRow->addWidget(button);
    }
    // Hidden until an export is saved; showExportNotice shows it and the close button hides it
    // again.
    exportNotice_->hide();
    connect(showInFolder_, &QPushButton::clicked, this, [this] { showInFolder(exportedPath_); });
    connect(issues_, &IssueListView::showInFolderRequested, this, &ContentView::showInFolder);
    connect(closeNotice_, &QPushButton::clicked, exportNotice_, &QWidget::hide);
    // Kept in a member so showInFolder calls whatever it holds; an empty one makes showInFolder do
    // nothing.
    openFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    connect(&viewModel_, &AppViewModel::exportSaved, this, &ContentView::showExportNotice);

    // The screens keep to a readable width on a wide window, centred.
    auto* content = new QWidget(detail);
    content->setObjectName(QStringLiteral("content"));
    // Beyond maximumContentWidth the two zero stretches around it share the extra room, which
    // centres the content.
    content->setMaximumWidth(maximumContentWidth);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);
    contentColumn->addWidget(exportNotice_);
    contentColumn->addWidget(stack_, 1);
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    centred->addWidget(content, 1);
    centred->addStretch(0);
    detailLayout->addLayout(centred, 1);
    split->addWidget(detail, 1);
    setCentralWidget(central);

    toolbar_ = addToolBar(QStringLiteral("main"));
    QToolBar* toolbar = toolbar_;
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setIconSize(QSize(16, 16));
    // The expanding spacer pushes every toolbar item after it to the right edge.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    languageButton_ = new QToolButton(toolbar);
    languageButton_->setObjectName(QStringLiteral("languageMenu"));
    languageButton_->setPopupMode(QToolButton::InstantPopup);
    languageButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* languageMenu = new QMenu(languageButton_);
    languageGroup_ = new QActionGroup(languageMenu);
    languageGroup_->setExclusive(true);
    // One checkable action per language, in the order of allAppLanguages; the exclusive group
    // keeps exactly one checked, and each click sets the language captured here.
    for (AppLanguage option : allAppLanguages) {
        QAction* action = languageMenu->addAction(QString());
        action->setCheckable(true);
        action->setData(int(option));
        languageGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] { language_.setSelectedLanguage(option); });
    }
    languageButton_->setMenu(languageMenu);
    toolbar->addWidget(languageButton_);

    extendedAction_ = toolbar->addAction(QString());
    extendedAction_->setObjectName(QStringLiteral("extendedChecks"));
    extendedAction_->setCheckable(true);
    // Two-way binding: toggling the action sets the view model, and the view model's change signal
    // sets the action; setChecked with an unchanged state emits no toggled signal, so the two
    // never loop.
    extendedAction_->setChecked(viewModel_.extendedChecks());
    connect(extendedAction_, &QAction::toggled, &viewModel_, &AppViewModel::setExtendedChecks);
    connect(&viewModel_, &AppViewModel::extendedChecksChanged, this,
            [this] { extendedAction_->setChecked(viewModel_.extendedChecks()); });
    reviewAction_ = toolbar->addAction(QString());
    reviewAction_->setObjectName(QStringLiteral("reviewChecks"));
    reviewAction_->setCheckable(true);
    reviewAction_->setChecked(viewModel_.reviewChecks());
    connect(reviewAction_, &QAction::toggled, &viewModel_, &AppViewModel::setReviewChecks);
    connect(&viewModel_, &AppViewModel::reviewChecksChanged, this,
            [this] { reviewAction_->setChecked(viewModel_.reviewChecks()); });

    // Both exports and the update check start with empty texts; refreshTexts names them and
    // refreshToolbar decides whether they show.
    exportAction_ = toolbar->addAction(QString());
    exportAction_->setObjectName(QStringLiteral("exportJSON"));
    connect(exportAction_, &QAction::triggered, &viewModel_, &AppViewModel::exportReportJSON);
    exportHtmlAction_ = toolbar->addAction(QString());
    exportHtmlAction_->setObjectName(QStringLiteral("exportHTML"));
    connect(exportHtmlAction_, &QAction::triggered, &viewModel_, &AppViewModel::exportReportHTML);
    toolbarUpdate_ = toolbar->addAction(QString());
    connect(toolbarUpdate_, &QAction::triggered, &updater_, &AppUpdater::checkForUpdates);

    exportAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportHtmlAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // Toolbar buttons take the focus with Tab like every other control.
    for (QAction* action : toolbar->actions()) {
        // Only buttons the toolbar made for actions are found here; the spacer widget is skipped
        // by the cast.
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)))
            button->setFocusPolicy(Qt::TabFocus);
    }
    languageButton_->setFocusPolicy(Qt::TabFocus);

    // The application menu's title is the app name, set in refreshTexts.
    appMenu_ = menuBar()->addMenu(QString());
    aboutAction_ = appMenu_->addAction(QString());
    aboutAction_->setObjectName(QStringLiteral("about"));
    // AboutRole and QuitRole let Qt move these items into the platform's application menu where
    // one exists.
    aboutAction_->setMenuRole(QAction::AboutRole);
    connect(aboutAction_, &QAction::triggered, this, &ContentView::showAbout);
    appMenu_->addSeparator();
    // The same action objects serve toolbar and menu, so their checked states never differ.
    appMenu_->addAction(extendedAction_);
    appMenu_->addAction(reviewAction_);
    menuUpdate_ = appMenu_->addAction(QString());
    menuUpdate_->setMenuRole(QAction::ApplicationSpecificRole);
    connect(menuUpdate_, &QAction::triggered, &updater_, &AppUpdater::checkForUpdates);
    appMenu_->addSeparator();
    quitAction_ = appMenu_->addAction(QString());
    quitAction_->setObjectName(QStringLiteral("quit"));
    quitAction_->setShortcut(QKeySequence::Quit);
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
    // Escape stops the running scan, wherever the focus is in the window.
    cancelAction_ = new QAction(this);
    cancelAction_->setObjectName(QStringLiteral("cancelScan"));
    cancelAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelAction_->setShortcutContext(Qt::WindowShortcut);
    // Disabled until refreshToolbar sees a scan running.
    cancelAction_->setEnabled(false);
    addAction(cancelAction_);
    connect(cancelAction_, &QAction::triggered, &viewModel_, &AppViewModel::cancelScan);

    fileMenu_ = menuBar()->addMenu(QString());
    openAction_ = fileMenu_->addAction(QString());
    openAction_->setObjectName(QStringLiteral("open"));
    openAction_->setShortcut(QKeySequence::Open);
    connect(openAction_, &QAction::triggered, &viewModel_, &AppViewModel::pickInputFile);
    // File > Open Recent: rebuilt from the stored list each time it opens.
    recentMenu_ = fileMenu_->addMenu(QString());
    recentMenu_->setObjectName(QStringLiteral("openRecent"));
    // The list is rebuilt both when the menu opens and when the view model reports a change.
    connect(recentMenu_, &QMenu::aboutToShow, this, &ContentView::rebuildRecentMenu);
    connect(&viewModel_, &AppViewModel::recentInputsChanged, this, &ContentView::rebuildRecentMenu);
    runAction_ = fileMenu_->addAction(QString());
    runAction_->setObjectName(QStringLiteral("runScan"));
    runAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(runAction_, &QAction::triggered, &viewModel_, &AppViewModel::startScan);
    fileMenu_->addAction(cancelAction_);
    fileMenu_->addSeparator();
    fileMenu_->addAction(exportAction_);
    fileMenu_->addAction(exportHtmlAction_);
    saveLogAction_ = fileMenu_->addAction(QString());
    saveLogAction_->setObjectName(QStringLiteral("saveBuildLog"));
    saveLogAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(saveLogAction_, &QAction::triggered, &viewModel_, &AppViewModel::exportBuildLog);

    viewMenu_ = menuBar()->addMenu(QString());
    // Ctrl+1 to Ctrl+3 select the screens in the order of navigationItems.
    const Qt::Key screenKeys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
    for (int i = 0; i < 3; ++i) {
        QAction* action = viewMenu_->addAction(QString());
        action->setShortcut(QKeySequence(Qt::CTRL | screenKeys[i]));
        const NavigationItem item = navigationItems[i];
        connect(action, &QAction::triggered, this, [this, item] { setSelectedNavigation(item); });
        screenActions_.append(action);
    }
    helpMenu_ = menuBar()->addMenu(QString());
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    shortcutsAction_ = helpMenu_->addAction(QString());
    shortcutsAction_->setObjectName(QStringLiteral("keyboardShortcuts"));
    connect(shortcutsAction_, &QAction::triggered, this, &ContentView::showShortcuts);
    helpMenu_->addAction(menuUpdate_);
    helpMenu_->addSeparator();
    helpAboutAction_ = helpMenu_->addAction(QString());
    connect(helpAboutAction_, &QAction::triggered, this, &ContentView::showAbout);

    // A cleared list reports row -1; only rows 0 to 2 select a screen.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < 3) setSelectedNavigation(navigationItems[row]);
    });
    // View Issues opens the list at the worst severity present; a named
    // critical finding opens its own card.
    connect(dashboard_, &DashboardView::openIssuesRequested, this, [this] {
        setSelectedNavigation(NavigationItem::issues);
        issues_->showWorstSeverity();
    });
    // After the switch, the finding's row is opened, and if it has a child named "disclosure" the
    // focus moves there.
    connect(dashboard_, &DashboardView::openFindingRequested, this, [this](std::size_t index) {
        setSelectedNavigation(NavigationItem::issues);
        if (IssueRowView* row = issues_->openFinding(index)) {
            if (auto* arrow = row->findChild<QWidget*>(QStringLiteral("disclosure"))) arrow->setFocus(Qt::OtherFocusReason);
        }
    });
    connect(&viewModel_, &AppViewModel::inputURLChanged, this, &ContentView::refreshTitle);

    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &ContentView::refreshTexts);
    // All three changes can alter what the actions allow, so each refreshes the whole toolbar.
    for (auto signal : {&AppViewModel::reportChanged, &AppViewModel::isScanningChanged,
                        &AppViewModel::derivedStateChanged})
        connect(&viewModel_, signal, this, &ContentView::refreshToolbar);
    connect(&viewModel_, &AppViewModel::reportChanged, this, &ContentView::refreshScreens);
    connect(&viewModel_, &AppViewModel::isScanningChanged, this, &ContentView::refreshScreens);
    // The log alone: a streaming build changes it several times a second,
    // and the Issues screen need not compare its report each time.
    connect(&viewModel_, &AppViewModel::buildLogChanged, this, &ContentView::refreshLog);
    // presentError reads the view model's current presentation each time, so any change of it
    // closes, updates or opens the sheet.
    connect(&viewModel_, &AppViewModel::errorPresentationChanged, this, &ContentView::presentError);
    connect(logs_, &BuildLogView::saveRequested, &viewModel_, &AppViewModel::exportBuildLog);

    // Selecting row 0 runs the currentRowChanged handler above, which shows the dashboard page.
    sidebar_->setCurrentRow(0);
    // applyColors runs now and, through theme::follow, on later theme changes.
    theme::follow(this, [this] { applyColors(); });
    refreshTexts();
    refreshToolbar();
    refreshScreens();
    // Shows an error the view model already holds before the window appeared.
    presentError();
}

// Every colour of the sidebar, export notice, toolbar and menu bar is set here, so one call
// restyles the window for the current theme.
void ContentView::applyColors()
{
    QPalette sidebarPalette = sidebarPanel_->palette();
    sidebarPalette.setColor(QPalette::Window, theme::chrome());
    sidebarPanel_->setPalette(sidebarPalette);
    sidebarTitle_->setStyleSheet(QStringLiteral("color: %1; padding-left: 6px;").arg(theme::css(theme::ink(1))));
    sidebar_->setStyleSheet(QStringLiteral(
        "QListWidget { background: transparent; outline: none; }"
        "QListWidget::item { color: %1; padding: 7px 6px; border-radius: 6px; margin-bottom: 2px; }"
        "QListWidget::item:selected { background: %2; color: %3; }")
                                .arg(theme::css(theme::ink(0.85)), theme::css(theme::ink(0.14)),
                                     theme::css(theme::ink(1))));
    // The sidebar icons are drawn again in the theme's ink colour rather than kept from an earlier
    // theme.
    for (int i = 0; i < sidebar_->count(); ++i)
        sidebar_->item(i)->setIcon(theme::symbolIcon(icon(navigationItems[i]), theme::ink(0.9), 18));
    exportNotice_->setStyleSheet(QStringLiteral("#exportNotice { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                     .arg(theme::css(theme::cardFill()), theme::css(theme::green())));
    theme::setTextColor(exportNoticeLabel_, theme::ink(0.92));
    for (QPushButton* button : {showInFolder_, closeNotice_}) {
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                             " border-radius: 6px; padding: 3px 10px; }")
                                  .arg(theme::css(theme::ink(0.92)), theme::css(theme::ink(0.07)),
                                       theme::css(theme::ink(0.25))));
    }
    toolbar_->setStyleSheet(QStringLiteral("QToolBar { background: %1; border: none; spacing: 8px; padding: 4px 10px; }"
                                           "QToolButton { color: %5; padding: 4px 10px; border-radius: 6px; }"
                                           "QToolButton:hover { background: %2; }"
                                           "QToolButton:checked { background: %4; }"
                                           "QToolButton:disabled { color: %3; }")
                                .arg(theme::css(theme::chrome()), theme::css(theme::ink(0.1)),
                                     theme::css(theme::ink(0.4)), theme::css(theme::ink(0.2)),
                                     theme::css(theme::ink(1))));
    languageButton_->setIcon(theme::symbolIcon(QStringLiteral("globe"), theme::ink(0.95), 16));
    extendedAction_->setIcon(theme::symbolIcon(QStringLiteral("checklist"), theme::ink(0.95), 16));
    reviewAction_->setIcon(theme::symbolIcon(QStringLiteral("checklist"), theme::ink(0.95), 16));
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: %2; }")
                                 .arg(theme::css(theme::chrome()), theme::css(theme::ink(1))));
    // The backdrop is painted from the theme.
    update();
}

// The logs case breaks to the final return, so every enum value gets a name and the function
// always returns one.
QString ContentView::icon(NavigationItem item)
{
    switch (item) {
    case NavigationItem::dashboard: return QStringLiteral("gauge.with.dots.needle.67percent");
    case NavigationItem::issues: return QStringLiteral("exclamationmark.triangle");
    case NavigationItem::logs: break;
    }
    return QStringLiteral("doc.text.magnifyingglass");
}

// Same shape as icon: the logs case falls to the final return.
const char* ContentView::titleKey(NavigationItem item)
{
    switch (item) {
    case NavigationItem::dashboard: return "nav.dashboard";
    case NavigationItem::issues: return "nav.issues";
    case NavigationItem::logs: break;
    }
    return "nav.logs";
}

// changed is taken before selected_ is overwritten. Setting the row emits currentRowChanged, which
// calls back here; the second call finds the row already equal and changed false, so nothing
// repeats.
void ContentView::setSelectedNavigation(NavigationItem item)
{
    const bool changed = item != selected_;
    selected_ = item;
    const int index = int(item);
    if (sidebar_->currentRow() != index) sidebar_->setCurrentRow(index);
    if (changed) {
        // The dashboard shown anew starts with its activity folded; the
        // Issues screen keeps its filter, its place and its open cards.
        if (item == NavigationItem::dashboard) dashboard_->shownAnew();
    }
    // The stack index is the enum value, matching the order pages were added.
    stack_->setCurrentIndex(index);
}

QList<QAction*> ContentView::languageActions() const { return languageGroup_->actions(); }

QString ContentView::sidebarTitle() const { return sidebarTitle_->text(); }

// Sets every translated string in the window, including the title, menus, sidebar rows, language
// choices, export notice and recent menu, from the current language.
void ContentView::refreshTexts()
{
    const QString appName = language_.text("app.name");
    refreshTitle();
    sidebarTitle_->setText(appName);
    for (int i = 0; i < sidebar_->count(); ++i)
        sidebar_->item(i)->setText(language_.text(titleKey(navigationItems[i])));
    languageButton_->setText(language_.text("language.title"));
    const QList<QPair<AppLanguage, QString>> options = language_.languageOptions();
    const QList<QAction*> actions = languageGroup_->actions();
    // The language actions are matched to languageOptions by position, up to the shorter of the
    // two lists, and only the selected language is checked.
    for (qsizetype i = 0; i < actions.size() && i < options.size(); ++i) {
        actions[i]->setText(options[i].second);
        actions[i]->setData(int(options[i].first));
        actions[i]->setChecked(options[i].first == language_.selectedLanguage());
    }
    exportAction_->setText(language_.text("toolbar.export_json"));
    exportHtmlAction_->setText(language_.text("toolbar.export_html"));
    extendedAction_->setText(language_.text("toolbar.extended_checks"));
    extendedAction_->setToolTip(language_.text("toolbar.extended_checks.help"));
    extendedAction_->setStatusTip(language_.text("toolbar.extended_checks.help"));
    reviewAction_->setText(language_.text("toolbar.review_checks"));
    reviewAction_->setToolTip(language_.text("toolbar.review_checks.help"));
    reviewAction_->setStatusTip(language_.text("toolbar.review_checks.help"));
    toolbarUpdate_->setText(language_.text("update.check"));
    menuUpdate_->setText(language_.text("update.check"));
    appMenu_->setTitle(appName);
    quitAction_->setText(language_.text("menu.quit"));
    cancelAction_->setText(language_.text("progress.cancel"));
    aboutAction_->setText(language_.text("menu.about"));
    fileMenu_->setTitle(language_.text("menu.file"));
    viewMenu_->setTitle(language_.text("menu.view"));
    helpMenu_->setTitle(language_.text("menu.help"));
    refreshExportNotice();
    shortcutsAction_->setText(language_.text("menu.shortcuts"));
    helpAboutAction_->setText(language_.text("menu.about"));
    rebuildRecentMenu();
    openAction_->setText(language_.text("menu.open"));
    runAction_->setText(language_.text("progress.run_scan"));
    saveLogAction_->setText(language_.text("menu.save_log"));
    for (int i = 0; i < screenActions_.size(); ++i) screenActions_[i]->setText(language_.text(titleKey(navigationItems[i])));
    sidebar_->setAccessibleName(language_.text("a11y.sidebar"));
    // The screens' scroll areas take the focus for scrolling with the keys.
    for (int i = 0; i < stack_->count(); ++i)
        stack_->widget(i)->setAccessibleName(language_.text(titleKey(navigationItems[i])));
    languageButton_->setAccessibleName(language_.text("language.title"));
}

// Runs on report, scanning and derived-state changes, so enabled and visible states always follow
// the view model.
void ContentView::refreshToolbar()
{
    cancelAction_->setEnabled(viewModel_.isScanning());
    runAction_->setEnabled(viewModel_.canScan());
    // Open and Open Recent are disabled while a scan runs.
    openAction_->setEnabled(!viewModel_.isScanning());
    recentMenu_->menuAction()->setEnabled(!viewModel_.isScanning());
    saveLogAction_->setEnabled(viewModel_.canExportBuildLog());
    // Offered only when the build names a feed: a check that can only fail
    // is worse than none.
    toolbarUpdate_->setVisible(updater_.isConfigured());
    menuUpdate_->setVisible(updater_.isConfigured());
    // The export actions are hidden without a report and disabled when canExportReportJSON is
    // false; the HTML export uses the same test.
    exportAction_->setVisible(viewModel_.report().has_value());
    exportAction_->setEnabled(viewModel_.canExportReportJSON());
    exportHtmlAction_->setVisible(viewModel_.report().has_value());
    exportHtmlAction_->setEnabled(viewModel_.canExportReportJSON());
}

void ContentView::refreshTitle()
{
    // The window names its input, as a document window names its file.
    const QUrl input = viewModel_.inputURL();
    // Example: an input of /tmp/Demo.ipa gives "Demo.ipa" to the window.title_input text; an empty
    // URL leaves the plain app name.
    const QString name = input.isEmpty() ? QString() : QFileInfo(input.toLocalFile()).fileName();
    setWindowTitle(name.isEmpty() ? language_.text("app.name") : language_.format("window.title_input", name));
}

// Issues gets the report together with the scanning state, then the log is refreshed as well.
void ContentView::refreshScreens()
{
    issues_->setState(viewModel_.report(), viewModel_.isScanning());
    refreshLog();
}

void ContentView::refreshLog()
{
    // Example: "Demo.ipa" gives "ipa", so the log screen is told the input is not built and shows
    // that placeholder.
    const QString extension = lowercasePathExtension(viewModel_.inputURL().toLocalFile());
    logs_->setInputIsBuilt(extension != QLatin1String("app") && extension != QLatin1String("ipa"));
    // setLog itself decides between appending, trimming and replacing, so calling it often costs
    // little.
    logs_->setLog(viewModel_.buildLog(), viewModel_.canExportBuildLog());
}

// QMenu::clear removes the old actions first, so repeated rebuilds do not pile up entries; each
// new action captures its own path.
void ContentView::rebuildRecentMenu()
{
    recentMenu_->setTitle(language_.text("menu.open_recent"));
    recentMenu_->clear();
    const QStringList paths = viewModel_.recentInputs();
    for (const QString& path : paths) {
        QAction* action = recentMenu_->addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        action->setStatusTip(path);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { viewModel_.openRecentInput(path); });
    }
    // An empty list gets one disabled entry, so the submenu never opens blank; otherwise a
    // separator and Clear follow the paths.
    if (paths.isEmpty()) {
        recentMenu_->addAction(language_.text("menu.no_recent"))->setEnabled(false);
    } else {
        recentMenu_->addSeparator();
        QAction* clear = recentMenu_->addAction(language_.text("menu.clear_recent"));
        connect(clear, &QAction::triggered, &viewModel_, &AppViewModel::clearRecentInputs);
    }
}

// Walks the File, View and application menus, skipping actions without shortcut or text and
// dropping the '&' mnemonic markers, then adds the Escape line. removeDuplicates removes lines
// that repeat, such as an action shown in two menus.
QString ContentView::shortcutsText() const
{
    // Every shortcut of the menus, as the menus name them.
    QStringList lines;
    for (QMenu* menu : {fileMenu_, viewMenu_, appMenu_}) {
        for (QAction* action : menu->actions()) {
            if (action->shortcut().isEmpty() || action->text().isEmpty()) continue;
            lines.append(action->shortcut().toString(QKeySequence::NativeText) + QStringLiteral("\t")
                         + QString(action->text()).remove(u'&'));
        }
    }
    lines.append(cancelAction_->shortcut().toString(QKeySequence::NativeText) + QStringLiteral("\t")
                 + cancelAction_->text());
    lines.removeDuplicates();
    return lines.join(u'\n');
}

void ContentView::showShortcuts()
{
    // exec blocks until the box is closed.
    QMessageBox box(QMessageBox::NoIcon, language_.text("menu.shortcuts"), shortcutsText(), QMessageBox::Close, this);
    box.exec();
}

void ContentView::showExportNotice(const QString& path)
{
    // The path is kept so a later language change can render the notice again and Show in Folder
    // knows which file.
    exportedPath_ = path;
    refreshExportNotice();
    exportNotice_->show();
}

void ContentView::refreshExportNotice()
{
    exportNoticeLabel_->setText(language_.format("export.saved", QDir::toNativeSeparators(exportedPath_)));
    exportNoticeLabel_->setToolTip(exportedPath_);
    showInFolder_->setText(language_.text("export.show_in_folder"));
    closeNotice_->setText(language_.text("export.dismiss"));
}

void ContentView::showInFolder(const QString& path)
{
    // Opens the folder that contains the file: "/tmp/out/report.json" opens "/tmp/out".
    if (openFolder) openFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString ContentView::exportNoticeText() const
{
    return exportNotice_->isHidden() ? QString() : exportNoticeLabel_->text();
}

void ContentView::showAbout()
{
    // A second request brings the open dialog forward instead of creating another one.
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    auto* dialog = new AboutDialog(language_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    about_ = dialog;
    // open shows the dialog window-modal and returns at once; the dialog deletes itself on
    // closing.
    dialog->open();
}

bool ContentView::askToStopScan()
{
    // A set confirmQuit_ replaces the question box and gives the answer directly.
    if (confirmQuit_) return confirmQuit_();
    QMessageBox box(QMessageBox::Question, language_.text("quit.confirm.title"),
                    language_.text("quit.confirm.message"), QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* stop = box.addButton(language_.text("quit.confirm.stop"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(language_.text("quit.confirm.keep"), QMessageBox::RejectRole);
    // Keep is both the default and the Escape button, so only an explicit click on Stop returns
    // true.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == stop;
}

void ContentView::closeEvent(QCloseEvent* event)
{
    // Only a running scan asks; ignoring the event keeps the window open.
    if (viewModel_.isScanning()) {
        if (!askToStopScan()) {
            event->ignore();
            return;
        }
    }
    // A cancelled scan may still be ending: its tools and folders go now.
    viewModel_.stopScanForQuit();
    event->accept();
}

// Keeps the sheet in step with the view model: no presentation closes and deletes any sheet, and a
// presentation creates the sheet once or updates the one already open.
void ContentView::presentError()
{
    const std::optional<ErrorPresentation>& presentation = viewModel_.errorPresentation();
    if (!presentation) {
        if (sheet_) {
            ScanErrorSheetView* sheet = sheet_;
            // sheet_ is cleared before closing, so the finished handler sees a different sheet and
            // neither dismisses the error nor deletes it twice.
            sheet_ = nullptr;
            sheet->close();
            sheet->deleteLater();
        }
        return;
    }
    if (!sheet_) {
        sheet_ = new ScanErrorSheetView(language_, this);
        ScanErrorSheetView* sheet = sheet_;
        // Closing the sheet any way at all dismisses the error it shows.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // A sheet already detached by presentError is left to the deleteLater above.
            if (sheet_ != sheet) return;
            sheet_ = nullptr;
            sheet->deleteLater();
            // Dismissed only if an error is still present, so closing the sheet after the error
            // has gone changes nothing.
            if (viewModel_.errorPresentation()) viewModel_.dismissError();
        });
        sheet_->setPresentation(*presentation);
        // open shows the sheet window-modal without blocking this call.
        sheet_->open();
    } else {
        sheet_->setPresentation(*presentation);
    }
}

} // namespace korvane
