#include "core/ui/TFrm_Main.h"

#include "core/AppState.h"
#include "core/ConfigIni.h"
#include "core/PrintLog.h"
#include "core/PrintService.h"
#include "core/RunLogModel.h"
#include "core/StatusIcons.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/SystemIntegrationUi.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/Shell.h"

#include <QPointer>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Selected rows keep their text colour on an aqua background.
class RunLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (opt.state & QStyle::State_Selected) {
            painter->fillRect(opt.rect, QColor(0x00, 0xFF, 0xFF));
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = Qt::NoBrush;
        }
        opt.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
};

QFrame* makeBevel(QWidget* parent) {
    auto* bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setFixedHeight(2);
    return bevel;
}

// The service's user-interface calls, handed over to the user-interface thread.
class MainServiceUi final : public ServiceUi {
public:
    explicit MainServiceUi(TFrm_Main* window) : m_window(window) {}
    void AddRunLog(RunLogKind kind, const QString& message) override {
        SynchronizeCall(m_window.data(), &TFrm_Main::AddRunLog, kind, message);
    }
    void ShowStatusBar() override { SynchronizeCall(m_window.data(), &TFrm_Main::ShowStatusBar); }
    void ShowServiceState() override { SynchronizeCall(m_window.data(), &TFrm_Main::ShowServiceState); }
    void ShowInfoMessage(const QString& text) override {
        Synchronize([window = m_window, text] {
            if (window)
                ::ShowInfoMessage(text);
        });
    }
    void ShowRunningStatus(const QString& marker) override {
        Synchronize([window = m_window, marker] {
            if (!window)
                return;
            window->StatusMarker = marker;
            window->ShowRunningStatus();
        });
    }
    void PrintBill() override {
        Synchronize([window = m_window] {
            if (window)
                Q_EMIT window->billFetched();
        });
    }
    void ShowWaitOverlay(bool show, const QString& text) override {
        Synchronize([window = m_window, show, text] {
            if (window)
                ::ShowWaitOverlay(window, show, text);
        });
    }

private:
    QPointer<TFrm_Main> m_window;
};

// The program's way: the start/stop job runs in the background on the job host, within its stop bound.
class BackgroundServiceJobs final : public ServiceJobs {
public:
    void startStopService(TFrm_Main& window) override {
        RunInBackground(&window, &TFrm_Main::StartStopService,
                        {QStringLiteral("StartStopService"), PrintService::StopBound});
    }
};

} // namespace

TFrm_Main::TFrm_Main(ServiceJobs* serviceJobs, QWidget* parent)
    : QMainWindow(parent), styleSyncIndicator(nullptr), runLogView(new QTableView), trayIcon(new QSystemTrayIcon(this)),
      trayMenu(new QMenu(this)), uptimeTimer(new QTimer(this)), m_runLog(new RunLogModel(this)),
      m_backgroundJobs(serviceJobs ? nullptr : std::make_unique<BackgroundServiceJobs>()),
      m_serviceJobs(serviceJobs ? *serviceJobs : *m_backgroundJobs) {
    setObjectName(QStringLiteral("TFrm_Main"));
    setWindowTitle(QStringLiteral("Quorix打印助理1.3"));
    setWindowIcon(StatusIcons::application());
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    resize(964, 508 + 25);
    setMinimumSize(880, 500);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeBevel(central));
    layout->addWidget(buildToolBar(central));
    layout->addWidget(buildRunLogPanel(central), 1);
    setCentralWidget(central);

    buildMenus();
    buildStatusBar();
    buildTrayIcon();

    uptimeTimer->setObjectName(QStringLiteral("uptimeTimer"));
    uptimeTimer->setInterval(1000);
    connect(uptimeTimer, &QTimer::timeout, this, &TFrm_Main::ShowUptime);

    SetAutoStart(this, 0); // the autostart check mark, from the autostart entry
    previewAction->setChecked(LoadPrintPreview());
    desktopMenuAction->setChecked(DesktopMenuSetting() != 0);

    m_serviceUi = std::make_unique<MainServiceUi>(this);
    m_service = std::make_unique<PrintService>(
        *m_serviceUi,
        PrintService::Clients{NHP_SysSet, FDM_SysSet, NHP_Master1, FDM_Master1, Clt_DM1 ? &Clt_DM1->Journal : nullptr});

    SetApplicationMainForm(this);
    startUptime();
}

QWidget* TFrm_Main::buildToolBar(QWidget* parent) {
    auto* toolBar = new QWidget(parent);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setFixedHeight(60);
    toolBar->setAutoFillBackground(true);
    toolBar->setBackgroundRole(QPalette::Base);
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(0);
    serviceButton = makeToolButton("serviceButton", "已启动服务", 0, 90);
    serverConfigButton = makeToolButton("serverConfigButton", "服务器配置", 7, 90);
    channelsButton = makeToolButton("channelsButton", "打印通道配置", 8, 100);
    stylesButton = makeToolButton("stylesButton", "打印样式配置", 9, 100);
    syncStylesButton = makeToolButton("syncStylesButton", "可同步打印样式(0)", 10, 120);
    forceSyncStylesButton = makeToolButton("forceSyncStylesButton", "强制同步打印样式", 11, 120);
    exitButton = makeToolButton("exitButton", "退出", 5, 90);
    for (QToolButton* b : {serviceButton, serverConfigButton, channelsButton, stylesButton, syncStylesButton,
                           forceSyncStylesButton, exitButton})
        tools->addWidget(b);
    tools->addStretch(1);

    styleSyncIndicator = new ActivityIndicator(toolBar);
    styleSyncIndicator->setObjectName(QStringLiteral("styleSyncIndicator"));
    styleSyncIndicator->move(90 + 90 + 100 + 100 + 120 + 120 + 90 + 20, 6);
    styleSyncIndicator->hide();
    return toolBar;
}

// The run log fills the window below the tool bar.
QWidget* TFrm_Main::buildRunLogPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("runLogPanel"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(makeBevel(panel));
    runLogView->setParent(panel);
    runLogView->setObjectName(QStringLiteral("runLogView"));
    runLogView->setModel(m_runLog);
    // A table view keeps no per-row layout of its own, so an entry costs the same at any length of the log.
    runLogView->verticalHeader()->hide();
    runLogView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    runLogView->verticalHeader()->setDefaultSectionSize(26);
    runLogView->setShowGrid(true);
    runLogView->setGridStyle(Qt::SolidLine);
    runLogView->setWordWrap(false);
    runLogView->horizontalHeader()->setHighlightSections(false);
    runLogView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    runLogView->setSelectionBehavior(QAbstractItemView::SelectRows);
    runLogView->setSelectionMode(QAbstractItemView::SingleSelection);
    runLogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runLogView->setTabKeyNavigation(false); // Tab leaves the list; the arrow keys move within it
    runLogView->setFrameShape(QFrame::NoFrame);
    runLogView->setIconSize(QSize(24, 24));
    runLogView->setItemDelegate(new RunLogDelegate(runLogView));
    const int widths[] = {118, 60, 180, 145, 100, 100, 500};
    for (int c = 0; c < RunLogModel::ColumnCount; ++c)
        runLogView->setColumnWidth(c, widths[c]);
    runLogView->horizontalHeader()->setSectionsClickable(true);
    runLogView->horizontalHeader()->setSortIndicatorShown(false);
    connect(runLogView->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrm_Main::onRunLogHeaderClicked);
    panelLayout->addWidget(runLogView);
    return panel;
}

void TFrm_Main::buildTrayIcon() {
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setIcon(StatusIcons::application());
    trayIcon->setToolTip(AppTitle());
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            onTrayIconClicked();
    });
    trayIcon->show();
}

TFrm_Main::~TFrm_Main() {
    m_service.reset();
}

QToolButton* TFrm_Main::makeToolButton(const char* name, const char* caption, int picture, int width) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(caption));
    b->setIcon(StatusIcons::mainLarge(picture));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(width, 60);
    return b;
}

void TFrm_Main::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenu"));
    const auto item = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    systemMenu = bar->addMenu(QStringLiteral("系统(&S)"));
    systemMenu->setObjectName(QStringLiteral("systemMenu"));
    serverConfigAction = item(systemMenu, "serverConfigAction", "服务器配置");
    channelsAction = item(systemMenu, "channelsAction", "打印通道配置");
    stylesAction = item(systemMenu, "stylesAction", "打印样式配置");
    systemMenu->addSeparator();
    autoStartAction = item(systemMenu, "autoStartAction", "开机启动");
    previewAction = item(systemMenu, "previewAction", "打印预览");
    desktopMenuAction = item(systemMenu, "desktopMenuAction", "加入右键");
    systemMenu->addSeparator();
    exitAction = item(systemMenu, "exitAction", "退出系统");
    for (QAction* a : {autoStartAction, previewAction, desktopMenuAction})
        a->setCheckable(true);

    toolsMenu = bar->addMenu(QStringLiteral("工具(&T)"));
    toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    printLogAction = item(toolsMenu, "printLogAction", "打印日志");
    toolsMenu->addSeparator();
    installFolderAction = item(toolsMenu, "installFolderAction", "安装目录");
    errorLogAction = item(toolsMenu, "errorLogAction", "错误日志");
    toolsMenu->addSeparator();
    refreshClockAction = item(toolsMenu, "refreshClockAction", "刷新电脑时间");

    helpMenu = bar->addMenu(QStringLiteral("帮助(&H)"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    updateAction = item(helpMenu, "updateAction", "在线升级");
    helpMenu->addSeparator();
    websiteAction = item(helpMenu, "websiteAction", "官方网站");
    aboutAction = item(helpMenu, "aboutAction", "关于我们");

    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    trayShowAction = trayMenu->addAction(QStringLiteral("显示窗口"));
    trayShowAction->setObjectName(QStringLiteral("trayShowAction"));
    trayMenu->addSeparator();
    trayExitAction = trayMenu->addAction(QStringLiteral("退出系统"));
    trayExitAction->setObjectName(QStringLiteral("trayExitAction"));

    connect(serverConfigAction, &QAction::triggered, this, &TFrm_Main::onServerConfigTriggered);
    connect(channelsAction, &QAction::triggered, this, &TFrm_Main::onChannelsTriggered);
    connect(stylesAction, &QAction::triggered, this, &TFrm_Main::onStylesTriggered);
    connect(previewAction, &QAction::triggered, this, &TFrm_Main::onPreviewTriggered);
    connect(autoStartAction, &QAction::triggered, this, &TFrm_Main::autoStartTriggered);
    connect(desktopMenuAction, &QAction::triggered, this, &TFrm_Main::desktopMenuTriggered);
    connect(refreshClockAction, &QAction::triggered, this, &TFrm_Main::refreshClockRequested);
    connect(exitAction, &QAction::triggered, this, &TFrm_Main::onExitCommand);
    connect(printLogAction, &QAction::triggered, this, &TFrm_Main::onPrintLogTriggered);
    connect(installFolderAction, &QAction::triggered, this, &TFrm_Main::onInstallFolderTriggered);
    connect(errorLogAction, &QAction::triggered, this, &TFrm_Main::onErrorLogTriggered);
    connect(updateAction, &QAction::triggered, this, &TFrm_Main::onUpdateTriggered);
    connect(websiteAction, &QAction::triggered, this, &TFrm_Main::onWebsiteTriggered);
    connect(aboutAction, &QAction::triggered, this, &TFrm_Main::onAboutTriggered);
    connect(trayShowAction, &QAction::triggered, this, &TFrm_Main::onTrayShowTriggered);
    connect(trayExitAction, &QAction::triggered, this, &TFrm_Main::onExitCommand);

    connect(serviceButton, &QToolButton::clicked, this, &TFrm_Main::onServiceButtonClicked);
    connect(serverConfigButton, &QToolButton::clicked, this, &TFrm_Main::onServerConfigTriggered);
    connect(channelsButton, &QToolButton::clicked, this, &TFrm_Main::onChannelsTriggered);
    connect(stylesButton, &QToolButton::clicked, this, &TFrm_Main::onStylesTriggered);
    connect(syncStylesButton, &QToolButton::clicked, this, &TFrm_Main::onSyncStylesClicked);
    connect(forceSyncStylesButton, &QToolButton::clicked, this, &TFrm_Main::onForceSyncStylesClicked);
    connect(exitButton, &QToolButton::clicked, this, &TFrm_Main::onExitCommand);
}

void TFrm_Main::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // The panels' widths add up to more than the window's width: the last one takes what is left rather than
    // running off the window's edge.
    const int widths[] = {210, 210, 220, 150};
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        if (i < 4)
            m_panels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_panels[i], i < 4 ? 0 : 1);
    }
}

QString TFrm_Main::statusPanel(int index) const {
    return index >= 0 && index < 5 ? m_panels[index]->text() : QString();
}

void TFrm_Main::startUptime() {
    m_panels[0]->setText(QStringLiteral("启动时间：") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    StartTime = QDateTime::currentDateTime();
    uptimeTimer->start();
}

void TFrm_Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FirstShown) {
        SetServiceState(true);
        FirstShown = true;
    }
}

void TFrm_Main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

void TFrm_Main::onTrayIconClicked() {
    if (isVisible()) {
        hide();
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TFrm_Main::onTrayShowTriggered() {
    if (isVisible()) {
        hide();
        trayShowAction->setText(QStringLiteral("显示窗口"));
    } else {
        show();
        raise();
        activateWindow();
        trayShowAction->setText(QStringLiteral("隐藏窗口"));
    }
}

bool TFrm_Main::RefusedWhileServiceRuns() {
    if (Service.ServiceState == ServicePhase::Stopped)
        return false;
    ShowInfoMessage(QStringLiteral("当前已开启打印服务，请先停止服务！"));
    return true;
}

void TFrm_Main::onServerConfigTriggered() {
    if (RefusedWhileServiceRuns())
        return;
    Q_EMIT serverConfigRequested(); // modal: returns once the dialog has closed
    if (Server.ServerConfigured)
        Q_EMIT syncableCountRequested();
}

void TFrm_Main::onChannelsTriggered() {
    if (!RefusedWhileServiceRuns())
        Q_EMIT channelsRequested();
}

void TFrm_Main::onStylesTriggered() {
    if (!RefusedWhileServiceRuns())
        Q_EMIT stylesRequested();
}

void TFrm_Main::onUpdateTriggered() {
    if (!RefusedWhileServiceRuns())
        Q_EMIT updateRequested();
}

void TFrm_Main::onAboutTriggered() {
    Q_EMIT aboutRequested();
}

void TFrm_Main::onSyncStylesClicked() {
    if (!RefusedWhileServiceRuns())
        Q_EMIT syncStylesRequested(false);
}

void TFrm_Main::onForceSyncStylesClicked() {
    if (!RefusedWhileServiceRuns())
        Q_EMIT syncStylesRequested(true);
}

void TFrm_Main::onPreviewTriggered() {
    // The check mark, not the global, decides the new state; the action flipped it on the click already.
    const bool wasChecked = !previewAction->isChecked();
    previewAction->setChecked(wasChecked);
    if (RefusedWhileServiceRuns())
        return;
    const bool newState = !wasChecked;
    try {
        SavePrintPreview(newState);
    } catch (const qrx::Error& e) {
        ShowInfoMessage(e.message());
        return;
    }
    previewAction->setChecked(newState);
    ShowInfoMessage(QStringLiteral("设置成功！"));
}

void TFrm_Main::onPrintLogTriggered() {
    qrx::Shell::openFolder(Program.AppDir.get() + QStringLiteral("/PrintLog"));
}

void TFrm_Main::onInstallFolderTriggered() {
    qrx::Shell::openFolder(Program.AppDir.get());
}

void TFrm_Main::onErrorLogTriggered() {
    qrx::Shell::openFolder(Program.AppDir.get() + QStringLiteral("/ErrorLog"));
}

void TFrm_Main::onWebsiteTriggered() {
    qrx::Shell::openUrl(Program.OfficialSiteUrl);
}

// A stopped service shows no account set or channel and no running marker, even while a loop that did not answer
// its stop in time still reports from its last pass.
void TFrm_Main::ShowStatusBar() {
    const bool stopped = Service.ServiceState == ServicePhase::Stopped;
    m_panels[2]->setText(QStringLiteral("状态：") + Service.ServiceStatusText.get());
    m_panels[3]->setText(QStringLiteral("账套：") + (stopped ? QString() : Current.CurAccountName.get()));
    m_panels[4]->setText(QStringLiteral("通道：") + (stopped ? QString() : Current.CurChannelName.get()));
}

void TFrm_Main::ShowRunningStatus() {
    if (Service.ServiceState == ServicePhase::Stopped) {
        ShowStatusBar();
        return;
    }
    m_panels[2]->setText(QStringLiteral("状态：") + Service.ServiceStatusText.get() + QStringLiteral("[运行中") +
                         StatusMarker + QLatin1Char(']'));
}

void TFrm_Main::ShowUptime() {
    m_panels[1]->setText(UptimeText(StartTime, QDateTime::currentDateTime()));
}

void TFrm_Main::SetServiceState(bool on) {
    if (on) {
        m_service->RequestStart();
        if (Service.ChannelIds.get().empty())
            AddRunLog(RunLogKind::Notice, QStringLiteral("请设置打印通道"));
    } else {
        m_service->RequestStop();
    }
    showServiceButton();
    serviceButton->setToolTip(QString());
    m_serviceJobs.startStopService(*this);
}

void TFrm_Main::showServiceButton() {
    const bool on = Service.ServiceState != ServicePhase::Stopped;
    serviceButton->setText(on ? QStringLiteral("已启动服务") : QStringLiteral("已停止服务"));
    serviceButton->setIcon(StatusIcons::mainLarge(on ? 0 : 1));
}

// After a start or stop job: a start that failed shows the service stopped everywhere.
void TFrm_Main::ShowServiceState() {
    showServiceButton();
    ShowStatusBar();
}

void TFrm_Main::StartStopService() {
    m_service->StartStopService();
}

void TFrm_Main::onServiceButtonClicked() {
    SetServiceState(Service.ServiceState == ServicePhase::Stopped);
}

// The entry and its print-log line are the core's (core/PrintLog); the window shows the row.
void TFrm_Main::AddRunLog(RunLogKind kind, const QString& message) {
    const int row = AddRunLogEntry(*m_runLog, kind, message);
    if (row < 0)
        return;
    const QModelIndex index = m_runLog->index(row, 0);
    runLogView->setCurrentIndex(index);
    runLogView->scrollTo(index);
}

void TFrm_Main::onRunLogHeaderClicked(int column) {
    SortAsText = true; // every run-log column is left-aligned
    SortColumn = column;
    SortDirection = SortDirection != 1 ? 1 : 0;
    m_runLog->sortByColumn(SortColumn, SortDirection);
}
