#pragma once

#include "core/RunLogKind.h"
#include "platform/Http.h"
#include "platform/MemTable.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>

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

// The main window: tool bar, run log and status bar, main and tray menus. Its close and minimise buttons hide
// it to the notification area; only the exit commands end the program (TFrm_MainExit.cpp).
class TFrm_Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrm_Main(QWidget* parent = nullptr);
    ~TFrm_Main() override;

    // Dialogs that later work adds; an empty opener does nothing.
    struct Openers {
        std::function<void(TFrm_Main*)> serverConfig;     // "服务器配置"
        std::function<void(TFrm_Main*)> printWayList;     // "打印通道配置"
        std::function<void(TFrm_Main*)> printCfgList;     // "打印样式配置"
        std::function<void(TFrm_Main*)> updateVersion;    // "在线升级"
        std::function<void(TFrm_Main*)> about;            // "关于我们"
        std::function<void(TFrm_Main*)> syncableCount;    // the style count job
        std::function<void(TFrm_Main*, bool)> syncStyles; // ordinary (false) or forced (true) synchronisation
        std::function<void(TFrm_Main*)> serviceJob;       // the start/stop job of the print service
        std::function<void(TFrm_Main*)> exitSequence;     // the exit job, after the question
        std::function<void(TFrm_Main*)> autoStart;        // "开机启动"
        std::function<void(TFrm_Main*)> rightMenu;        // "加入右键"
        std::function<void(TFrm_Main*)> refreshClock;     // "刷新电脑时间"
        std::function<void()> printBill;                  // prints the fetched bill (user-interface thread)
    };
    static Openers& openers();

    // Run log.
    void AddRunLog(RunLogKind kind, const QString& message);
    void ListView1ColumnClick(int column);
    RunLogModel* runLog() const { return m_runLog; }

    // Status bar.
    void ShowStatusBar();
    void ShowRunningStatus();
    void ShowUptime();
    QString statusPanel(int index) const;

    // Print service control (the user-interface side).
    void SetServiceState(bool on);
    void B_X_GsxxClick();

    // Handlers.
    void FormCreate();
    void TrayIcon1Click();
    void MenuItem2Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void N_PreviewClick();
    void N11Click();
    void N15Click();
    void N16Click();
    void N17Click();
    void N19Click();
    void N20Click();
    void B_X_TbdyysClick();
    void B_X_QzdyysClick();
    void Close(); // the exit commands: the start of the exit road

    // True (and the refusal shown) while the print service runs.
    bool RefusedWhileServiceRuns();

    // Widgets, named as the program's design names them.
    QToolButton* B_X_Gsxx;
    QToolButton* B_X_Ztgl;
    QToolButton* B_X_Sjkpz;
    QToolButton* B_X_Sjktb;
    QToolButton* B_X_Tbdyys;
    QToolButton* B_X_Qzdyys;
    QToolButton* B_X_Tcxt;
    QTableView* ListView1;
    ActivityIndicator* AID_PrintStyle;
    QMenu* N1;
    QMenu* N2;
    QMenu* N3;
    QAction *N4, *N5, *N6, *N9, *N_Preview, *N_RightMemu, *N8;
    QAction *N11, *N15, *N16, *N14;
    QAction *N17, *N19, *N20;
    QSystemTrayIcon* TrayIcon1;
    QMenu* Pop_Tray;
    QAction* MenuItem2;
    QAction* MenuItem4;
    QTimer* Timer_Run;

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeToolButton(const char* name, const char* caption, int picture, int width);
    void buildMenus();
    void buildStatusBar();
    void FormClose();
    void showOverlay(bool show, QString text);

    RunLogModel* m_runLog;
    std::unique_ptr<ServiceUi> m_serviceUi;
    std::unique_ptr<PrintService> m_service;
    QLabel* m_panels[5];
    bool m_exitStarted = false; // nothing returns from the exit to the running state
    bool m_updaterDue = false;
};

// The main window, once start-up has made it.
inline TFrm_Main* Frm_Main = nullptr;
