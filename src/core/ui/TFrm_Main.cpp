#include "core/ui/TFrm_Main.h"

#include "core/AppState.h"
#include "core/PrintLog.h"
#include "core/PrintService.h"
#include "core/RunLogModel.h"
#include "core/StatusIcons.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/SystemIntegrationUi.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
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
    void ShowRunningStatus(const QString& marker) override {
        Synchronize([window = m_window, marker] {
            if (!window)
                return;
            window->StatusMarker = marker;
            window->ShowRunningStatus();
        });
    }
    void PrintBill() override {
        Synchronize([] {
            if (TFrm_Main::openers().printBill)
                TFrm_Main::openers().printBill();
            else
                PrintService::ReturnToRunning();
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

} // namespace

TFrm_Main::Openers& TFrm_Main::openers() {
    static Openers o;
    return o;
}

TFrm_Main::TFrm_Main(QWidget* parent)
    : QMainWindow(parent), ListView1(new QTableView), AID_PrintStyle(nullptr), TrayIcon1(new QSystemTrayIcon(this)),
      Pop_Tray(new QMenu(this)), Timer_Run(new QTimer(this)), m_runLog(new RunLogModel(this)) {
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

    auto* toolBar = new QWidget(central);
    toolBar->setObjectName(QStringLiteral("GridPanel2"));
    toolBar->setFixedHeight(60);
    toolBar->setAutoFillBackground(true);
    toolBar->setBackgroundRole(QPalette::Base);
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(0);
    B_X_Gsxx = makeToolButton("B_X_Gsxx", "已启动服务", 0, 90);
    B_X_Ztgl = makeToolButton("B_X_Ztgl", "服务器配置", 7, 90);
    B_X_Sjkpz = makeToolButton("B_X_Sjkpz", "打印通道配置", 8, 100);
    B_X_Sjktb = makeToolButton("B_X_Sjktb", "打印样式配置", 9, 100);
    B_X_Tbdyys = makeToolButton("B_X_Tbdyys", "可同步打印样式(0)", 10, 120);
    B_X_Qzdyys = makeToolButton("B_X_Qzdyys", "强制同步打印样式", 11, 120);
    B_X_Tcxt = makeToolButton("B_X_Tcxt", "退出", 5, 90);
    for (QToolButton* b : {B_X_Gsxx, B_X_Ztgl, B_X_Sjkpz, B_X_Sjktb, B_X_Tbdyys, B_X_Qzdyys, B_X_Tcxt})
        tools->addWidget(b);
    tools->addStretch(1);
    layout->addWidget(toolBar);

    auto* panel = new QWidget(central);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(makeBevel(panel));
    ListView1->setParent(panel);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_runLog);
    // A table view keeps no per-row layout of its own, so an entry costs the same at any length of the log.
    ListView1->verticalHeader()->hide();
    ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView1->verticalHeader()->setDefaultSectionSize(26);
    ListView1->setShowGrid(true);
    ListView1->setGridStyle(Qt::SolidLine);
    ListView1->setWordWrap(false);
    ListView1->horizontalHeader()->setHighlightSections(false);
    ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setFrameShape(QFrame::NoFrame);
    ListView1->setIconSize(QSize(24, 24));
    ListView1->setItemDelegate(new RunLogDelegate(ListView1));
    const int widths[] = {118, 60, 180, 145, 100, 100, 500};
    for (int c = 0; c < RunLogModel::ColumnCount; ++c)
        ListView1->setColumnWidth(c, widths[c]);
    ListView1->horizontalHeader()->setSectionsClickable(true);
    ListView1->horizontalHeader()->setSortIndicatorShown(false);
    connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrm_Main::ListView1ColumnClick);
    panelLayout->addWidget(ListView1);
    layout->addWidget(panel, 1);
    setCentralWidget(central);

    AID_PrintStyle = new ActivityIndicator(toolBar);
    AID_PrintStyle->setObjectName(QStringLiteral("AID_PrintStyle"));
    AID_PrintStyle->move(90 + 90 + 100 + 100 + 120 + 120 + 90 + 20, 6);
    AID_PrintStyle->hide();

    buildMenus();
    buildStatusBar();

    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(StatusIcons::application());
    TrayIcon1->setToolTip(AppTitle());
    TrayIcon1->setContextMenu(Pop_Tray);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            TrayIcon1Click();
    });
    TrayIcon1->show();

    Timer_Run->setObjectName(QStringLiteral("Timer_Run"));
    Timer_Run->setInterval(1000);
    connect(Timer_Run, &QTimer::timeout, this, &TFrm_Main::ShowUptime);

    SetAutoStart(this, 0); // the autostart check mark, from the autostart entry
    const qrx::IniFile ini(AppDir.get() + QStringLiteral("/config.ini"));
    PreviewInsteadOfPrint = ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 1) != 0;
    N_Preview->setChecked(PreviewInsteadOfPrint);
    N_RightMemu->setChecked(ini.readInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"), 1) != 0);

    m_serviceUi = std::make_unique<MainServiceUi>(this);
    m_service = std::make_unique<PrintService>(*m_serviceUi,
                                               PrintService::Clients{NHP_SysSet, FDM_SysSet, NHP_Master1, FDM_Master1});

    Frm_Main = this;
    SetApplicationMainForm(this);
    FormCreate();
}

TFrm_Main::~TFrm_Main() {
    m_service.reset();
    if (Frm_Main == this)
        Frm_Main = nullptr;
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
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto item = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    const auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    N1 = bar->addMenu(QStringLiteral("系统(&S)"));
    N1->setObjectName(QStringLiteral("N1"));
    N4 = item(N1, "N4", "服务器配置");
    N5 = item(N1, "N5", "打印通道配置");
    N6 = item(N1, "N6", "打印样式配置");
    separator(N1, "N10");
    N9 = item(N1, "N9", "开机启动");
    N_Preview = item(N1, "N_Preview", "打印预览");
    N_RightMemu = item(N1, "N_RightMemu", "加入右键");
    separator(N1, "N7");
    N8 = item(N1, "N8", "退出系统");
    for (QAction* a : {N9, N_Preview, N_RightMemu})
        a->setCheckable(true);

    N2 = bar->addMenu(QStringLiteral("工具(&T)"));
    N2->setObjectName(QStringLiteral("N2"));
    N11 = item(N2, "N11", "打印日志");
    separator(N2, "N13");
    N15 = item(N2, "N15", "安装目录");
    N16 = item(N2, "N16", "错误日志");
    separator(N2, "N21");
    N14 = item(N2, "N14", "刷新电脑时间");

    N3 = bar->addMenu(QStringLiteral("帮助(&H)"));
    N3->setObjectName(QStringLiteral("N3"));
    N17 = item(N3, "N17", "在线升级");
    separator(N3, "N18");
    N19 = item(N3, "N19", "官方网站");
    N20 = item(N3, "N20", "关于我们");

    Pop_Tray->setObjectName(QStringLiteral("Pop_Tray"));
    MenuItem2 = Pop_Tray->addAction(QStringLiteral("显示窗口"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    Pop_Tray->addSeparator()->setObjectName(QStringLiteral("MenuItem3"));
    MenuItem4 = Pop_Tray->addAction(QStringLiteral("退出系统"));
    MenuItem4->setObjectName(QStringLiteral("MenuItem4"));

    connect(N4, &QAction::triggered, this, &TFrm_Main::N4Click);
    connect(N5, &QAction::triggered, this, &TFrm_Main::N5Click);
    connect(N6, &QAction::triggered, this, &TFrm_Main::N6Click);
    connect(N_Preview, &QAction::triggered, this, &TFrm_Main::N_PreviewClick);
    connect(N9, &QAction::triggered, this, [this] {
        if (openers().autoStart)
            openers().autoStart(this);
    });
    connect(N_RightMemu, &QAction::triggered, this, [this] {
        if (openers().rightMenu)
            openers().rightMenu(this);
    });
    connect(N14, &QAction::triggered, this, [this] {
        if (openers().refreshClock)
            openers().refreshClock(this);
    });
    connect(N8, &QAction::triggered, this, &TFrm_Main::Close);
    connect(N11, &QAction::triggered, this, &TFrm_Main::N11Click);
    connect(N15, &QAction::triggered, this, &TFrm_Main::N15Click);
    connect(N16, &QAction::triggered, this, &TFrm_Main::N16Click);
    connect(N17, &QAction::triggered, this, &TFrm_Main::N17Click);
    connect(N19, &QAction::triggered, this, &TFrm_Main::N19Click);
    connect(N20, &QAction::triggered, this, &TFrm_Main::N20Click);
    connect(MenuItem2, &QAction::triggered, this, &TFrm_Main::MenuItem2Click);
    connect(MenuItem4, &QAction::triggered, this, &TFrm_Main::Close);

    connect(B_X_Gsxx, &QToolButton::clicked, this, &TFrm_Main::B_X_GsxxClick);
    connect(B_X_Ztgl, &QToolButton::clicked, this, &TFrm_Main::N4Click);
    connect(B_X_Sjkpz, &QToolButton::clicked, this, &TFrm_Main::N5Click);
    connect(B_X_Sjktb, &QToolButton::clicked, this, &TFrm_Main::N6Click);
    connect(B_X_Tbdyys, &QToolButton::clicked, this, &TFrm_Main::B_X_TbdyysClick);
    connect(B_X_Qzdyys, &QToolButton::clicked, this, &TFrm_Main::B_X_QzdyysClick);
    connect(B_X_Tcxt, &QToolButton::clicked, this, &TFrm_Main::Close);
}

void TFrm_Main::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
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

void TFrm_Main::FormCreate() {
    m_panels[0]->setText(QStringLiteral("启动时间：") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    StartTime = QDateTime::currentDateTime();
    Timer_Run->start();
    if (openers().syncableCount)
        openers().syncableCount(this);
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

void TFrm_Main::TrayIcon1Click() {
    if (isVisible()) {
        hide();
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TFrm_Main::MenuItem2Click() {
    if (isVisible()) {
        hide();
        MenuItem2->setText(QStringLiteral("显示窗口"));
    } else {
        show();
        raise();
        activateWindow();
        MenuItem2->setText(QStringLiteral("隐藏窗口"));
    }
}

bool TFrm_Main::RefusedWhileServiceRuns() {
    if (ServiceState == ServicePhase::Stopped)
        return false;
    ShowInfoMessage(QStringLiteral("当前已开启打印服务，请先停止服务！"));
    return true;
}

void TFrm_Main::N4Click() {
    if (RefusedWhileServiceRuns())
        return;
    if (openers().serverConfig)
        openers().serverConfig(this);
    if (ServerConfigured && openers().syncableCount)
        openers().syncableCount(this);
}

void TFrm_Main::N5Click() {
    if (!RefusedWhileServiceRuns() && openers().printWayList)
        openers().printWayList(this);
}

void TFrm_Main::N6Click() {
    if (!RefusedWhileServiceRuns() && openers().printCfgList)
        openers().printCfgList(this);
}

void TFrm_Main::N17Click() {
    if (!RefusedWhileServiceRuns() && openers().updateVersion)
        openers().updateVersion(this);
}

void TFrm_Main::N20Click() {
    if (openers().about)
        openers().about(this);
}

void TFrm_Main::B_X_TbdyysClick() {
    if (!RefusedWhileServiceRuns() && openers().syncStyles)
        openers().syncStyles(this, false);
}

void TFrm_Main::B_X_QzdyysClick() {
    if (!RefusedWhileServiceRuns() && openers().syncStyles)
        openers().syncStyles(this, true);
}

void TFrm_Main::N_PreviewClick() {
    // The check mark, not the global, decides the new state; the action flipped it on the click already.
    const bool wasChecked = !N_Preview->isChecked();
    N_Preview->setChecked(wasChecked);
    if (RefusedWhileServiceRuns())
        return;
    const bool newState = !wasChecked;
    try {
        qrx::IniFile(AppDir.get() + QStringLiteral("/config.ini"))
            .writeInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), newState ? 1 : 0);
    } catch (const qrx::Error& e) {
        ShowInfoMessage(e.message());
        return;
    }
    PreviewInsteadOfPrint = newState;
    N_Preview->setChecked(newState);
    ShowInfoMessage(QStringLiteral("设置成功！"));
}

void TFrm_Main::N11Click() {
    qrx::Shell::openFolder(AppDir.get() + QStringLiteral("/PrintLog"));
}

void TFrm_Main::N15Click() {
    qrx::Shell::openFolder(AppDir.get());
}

void TFrm_Main::N16Click() {
    qrx::Shell::openFolder(AppDir.get() + QStringLiteral("/ErrorLog"));
}

void TFrm_Main::N19Click() {
    qrx::Shell::openUrl(OfficialSiteUrl);
}

// A stopped service shows no account set or channel and no running marker, even while a loop that did not answer
// its stop in time still reports from its last pass.
void TFrm_Main::ShowStatusBar() {
    const bool stopped = ServiceState == ServicePhase::Stopped;
    m_panels[2]->setText(QStringLiteral("状态：") + ServiceStatusText.get());
    m_panels[3]->setText(QStringLiteral("账套：") + (stopped ? QString() : CurAccountName.get()));
    m_panels[4]->setText(QStringLiteral("通道：") + (stopped ? QString() : CurChannelName.get()));
}

void TFrm_Main::ShowRunningStatus() {
    if (ServiceState == ServicePhase::Stopped) {
        ShowStatusBar();
        return;
    }
    m_panels[2]->setText(QStringLiteral("状态：") + ServiceStatusText.get() + QStringLiteral("[运行中") + StatusMarker +
                         QLatin1Char(']'));
}

void TFrm_Main::ShowUptime() {
    m_panels[1]->setText(UptimeText(StartTime, QDateTime::currentDateTime()));
}

void TFrm_Main::SetServiceState(bool on) {
    if (on) {
        m_service->RequestStart();
        B_X_Gsxx->setText(QStringLiteral("已启动服务"));
        B_X_Gsxx->setIcon(StatusIcons::mainLarge(0));
        if (ChannelIds.get().empty())
            AddRunLog(RunLogKind::Notice, QStringLiteral("请设置打印通道"));
    } else {
        m_service->RequestStop();
        B_X_Gsxx->setText(QStringLiteral("已停止服务"));
        B_X_Gsxx->setIcon(StatusIcons::mainLarge(1));
    }
    B_X_Gsxx->setToolTip(QString());
    if (openers().serviceJob)
        openers().serviceJob(this);
    else
        RunInBackground(this, &TFrm_Main::StartStopService);
}

void TFrm_Main::StartStopService() {
    m_service->StartStopService();
}

void TFrm_Main::B_X_GsxxClick() {
    SetServiceState(ServiceState == ServicePhase::Stopped);
}

void TFrm_Main::AddRunLog(RunLogKind kind, const QString& message) {
    try {
        int row = kind == RunLogKind::Check ? m_runLog->findCaption(QStringLiteral("检测")) : -1;
        const bool isNew = row < 0;
        RunLogModel::Row entry;
        const QString now = RunLogTimeText(QDateTime::currentDateTime());
        if (isNew) {
            const int picture = RunLogModel::statusPicture(kind);
            entry.picture = picture < 0 ? 0 : picture;
            entry.texts = {RunLogModel::statusText(kind) + QLatin1Char('[') +
                               QString::number(m_runLog->rowCount() + 1) + QLatin1Char(']'),
                           CurBillType.get(),
                           CurBillCode.get(),
                           now,
                           CurAccountName.get(),
                           CurChannelName.get(),
                           message};
            m_runLog->insertTop(entry);
            row = 0;
        } else {
            entry = m_runLog->row(row);
            entry.texts = {entry.texts[0], QString(), QString(), now, QString(), QString(), message};
            m_runLog->updateRow(row, entry);
        }
        const QModelIndex index = m_runLog->index(row, 0);
        ListView1->setCurrentIndex(index);
        ListView1->scrollTo(index);
        if (isNew)
            WritePrintLog(PrintLogLine(entry.texts));
    } catch (...) {
        WriteErrorLog(CurAccountId, -1, QStringLiteral("Lv_10000"), qrx::exceptionMessage(std::current_exception()));
    }
}

void TFrm_Main::ListView1ColumnClick(int column) {
    SortAsText = true; // every run-log column is left-aligned
    SortColumn = column;
    SortDirection = SortDirection != 1 ? 1 : 0;
    m_runLog->sortByColumn(SortColumn, SortDirection);
}
