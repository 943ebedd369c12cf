#pragma once

#include "core/RunLogKind.h"
#include "platform/Http.h"
#include "platform/MemTable.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <memory>

class ActivityIndicator;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTableView;
class PrintService;
class RunLogModel;
class ServiceUi;
class TFrm_Main;

// Where the print service's start/stop job runs. The window runs it in the background; a test of the window alone
// passes one that leaves the service alone.
class ServiceJobs {
public:
    virtual ~ServiceJobs() = default;
    virtual void startStopService(TFrm_Main& window) = 0;
};

// The main window: tool bar, run log and status bar, main and tray menus. Its close and minimise buttons hide
// it to the notification area; only the exit commands end the program (TFrm_MainExit.cpp). Commands whose work
// lies outside the window are signals; the application object connects them (app/ClientApp.cpp).
class TFrm_Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrm_Main(ServiceJobs* serviceJobs = nullptr, QWidget* parent = nullptr); // nullptr: in the background
    ~TFrm_Main() override;

    // Run log.
    void AddRunLog(RunLogKind kind, const QString& message);
    void onRunLogHeaderClicked(int column);
    RunLogModel* runLog() const { return m_runLog; }

    // Status bar.
    void ShowStatusBar();
    void ShowServiceState(); // the service button and the status bar as the service really is
    void ShowRunningStatus();
    void ShowUptime();
    QString statusPanel(int index) const;

    // Print service control (the user-interface side).
    void SetServiceState(bool on);
    void onServiceButtonClicked();

    // Handlers.
    void onTrayIconClicked();
    void onTrayShowTriggered();
    void onServerConfigTriggered();
    void onChannelsTriggered();
    void onStylesTriggered();
    void onPreviewTriggered();
    void onPrintLogTriggered();
    void onInstallFolderTriggered();
    void onErrorLogTriggered();
    void onUpdateTriggered();
    void onWebsiteTriggered();
    void onAboutTriggered();
    void onSyncStylesClicked();
    void onForceSyncStylesClicked();
    void onExitCommand(); // "退出系统" in both menus and the tool button "退出": the start of the exit road
    void onTerminationRequested(); // SIGTERM, SIGINT: the same exit road without the question

    // True (and the refusal shown) while the print service runs.
    bool RefusedWhileServiceRuns();

    // Tool bar.
    QToolButton* serviceButton;
    QToolButton* serverConfigButton;
    QToolButton* channelsButton;
    QToolButton* stylesButton;
    QToolButton* syncStylesButton;
    QToolButton* forceSyncStylesButton;
    QToolButton* exitButton;
    ActivityIndicator* styleSyncIndicator;
    QTableView* runLogView;
    // Main menu: 系统, 工具, 帮助.
    QMenu* systemMenu;
    QMenu* toolsMenu;
    QMenu* helpMenu;
    QAction *serverConfigAction, *channelsAction, *stylesAction, *autoStartAction, *previewAction, *desktopMenuAction,
        *exitAction;
    QAction *printLogAction, *installFolderAction, *errorLogAction, *refreshClockAction;
    QAction *updateAction, *websiteAction, *aboutAction;
    // Notification area.
    QSystemTrayIcon* trayIcon;
    QMenu* trayMenu;
    QAction* trayShowAction;
    QAction* trayExitAction;
    QTimer* uptimeTimer;

    // The exit road, told top to bottom in TFrm_MainExit.cpp.
    void ExitSequence();
    void FinishExit();
    // Set by FinishExit: the updater downloaded in this run is to start once the program has ended.
    bool UpdaterDue() const { return m_updaterDue; }
    PrintService& service() { return *m_service; }
    void StartStopService();

    // HTTP clients and memory tables of the service loop and the style synchronisation.
    qrx::Http NHP_Master1;
    qrx::Http NHP_SysSet;
    qrx::Http NHP_Print;
    qrx::MemTable FDM_Master1{QStringLiteral("FDM_Master1")};
    qrx::MemTable FDM_SysSet{QStringLiteral("FDM_SysSet")};
    qrx::MemTable FDM_Print{QStringLiteral("FDM_Print")};

    // Fields.
    bool FirstShown = false;
    QDateTime StartTime;
    bool SortAsText = false;
    int SortColumn = 0;
    int SortDirection = 1;
    int SyncableCount = 0;
    bool ForceSync = false;
    QString StatusMarker;

Q_SIGNALS:
    // Commands the application carries out (the window has refused them already while the service runs).
    void serverConfigRequested(); // "服务器配置": the connection dialog
    void channelsRequested();     // "打印通道配置": the channel list
    void stylesRequested();       // "打印样式配置": the style list
    void updateRequested();       // "在线升级"
    void aboutRequested();        // "关于我们"
    void syncableCountRequested();
    void syncStylesRequested(bool forced); // ordinary or forced synchronisation, before its question
    void autoStartTriggered();             // "开机启动" (the item has flipped its check mark already)
    void desktopMenuTriggered();           // "加入右键" (the item has flipped its check mark already)
    void refreshClockRequested();          // "刷新电脑时间"
    // The service fetched a bill: print it now (user-interface thread, the loop waits).
    void billFetched();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeToolButton(const char* name, const char* caption, int picture, int width);
    QWidget* buildToolBar(QWidget* parent);
    QWidget* buildRunLogPanel(QWidget* parent);
    void buildMenus();
    void buildTrayIcon();
    void buildStatusBar();
    void startUptime();
    void showOverlay(bool show, QString text);
    void showServiceButton();
    void startExit();

    RunLogModel* m_runLog;
    std::unique_ptr<ServiceJobs> m_backgroundJobs; // used without a ServiceJobs of the caller
    ServiceJobs& m_serviceJobs;
    std::unique_ptr<ServiceUi> m_serviceUi;
    std::unique_ptr<PrintService> m_service;
    QLabel* m_panels[5];
    bool m_exitStarted = false; // nothing returns from the exit to the running state
    bool m_updaterDue = false;
};
