#pragma once

// Program-wide state, grouped by owner. Every variable lives for the whole run; its start value is its member
// initialiser, and resetAppState() puts every group back to it. Flags and numbers are atomics and texts and arrays are
// Shared<>, since the service loop, the jobs and the user-interface thread all read and write them.

#include "core/Shared.h"

#include <QString>
#include <atomic>
#include <vector>

// Program identity and folder, fixed at start-up.
struct ProgramIdentity {
    Shared<QString> AppDir;
    std::atomic<double> AppVersion{1.3};
    std::atomic<int> BuildNo{2026110501};
    Shared<QString> ProductCaption{QStringLiteral("Quorix打印助理")};
    Shared<QString> OfficialSiteUrl{QStringLiteral("http://www.quorix.example")};
    Shared<QString> CopyrightShort{QStringLiteral("© 2026 Quorix")};
    Shared<QString> CopyrightLong{QStringLiteral("Copyright © 2006-2026 Quorix Software. All rights reserved.")};
    std::atomic<int> WanIpSoftId{1};
};
inline ProgramIdentity Program;

// The server connection: the stored row of "srvcfg", the base address built from it, and whether one is set up.
struct ServerSettings {
    Shared<QString> SrvName{QStringLiteral("127.0.0.1")};
    std::atomic<int> SrvPort{0};
    std::atomic<double> SrvVer{0.0};
    std::atomic<int> SrvFlag{0};
    Shared<QString> SrvPwd;
    std::atomic<int> SrvVersion{0};
    std::atomic<int> SrvSysDbVer{0};
    std::atomic<int> SrvActDbVer{1};
    Shared<QString> SrvBaseUrl;
    std::atomic<bool> ServerConfigured{false};
    std::atomic<bool> ConCfgStandalone{true};
};
inline ServerSettings Server;

// What is being served: the account set, channel and bill the service loop polled, and how it is printed.
struct CurrentWork {
    std::atomic<int> CurAccountId{0};
    std::atomic<int> CurOperatorId{0};
    Shared<QString> CurAccountName;
    Shared<QString> CurChannelName;
    Shared<QString> CurBillType;
    Shared<QString> CurBillCode;
    std::atomic<int> CurBillId{0};
    std::atomic<int> CurStyleId{0};
    std::atomic<int> CurPrintCopies{0};
    Shared<QString> CurCondition1;
    std::atomic<int> PrintPicFlag{0};
    std::atomic<int> CurStyleFlag1{0};
    std::atomic<int> CurStyleFlag2{0};
    std::atomic<bool> PreviewInsteadOfPrint{true};
};
inline CurrentWork Current;

enum class ServicePhase { Stopped = 0, Running = 1, BillFetched = 2 }; // BillFetched: waits to be printed
enum class StopFlag { Run = 0, StopRequested = 1, LoopEnded = 2 };

// The print service's control flags and the channel table it serves in turn (same index = same channel).
struct ServiceControl {
    std::atomic<ServicePhase> ServiceState{ServicePhase::Stopped};
    std::atomic<StopFlag> ServiceStopFlag{StopFlag::Run};
    Shared<QString> ServiceStatusText;
    std::atomic<int> ChannelIndex{0};
    Shared<std::vector<int>> ChannelActIds;
    Shared<std::vector<int>> ChannelIds;
    Shared<std::vector<QString>> ChannelActNames;
    Shared<std::vector<QString>> ChannelNames;
};
inline ServiceControl Service;

// Names of the pooled connection definitions of the three settings databases.
struct ConnectionPools {
    Shared<QString> PoolConCfg;
    Shared<QString> PoolGridCfg;
    Shared<QString> PoolPrintCfg;
};
inline ConnectionPools Pools;

// Standard wait texts and the text of an empty grid.
struct StandardTexts {
    Shared<QString> LoadingText{QStringLiteral("正在加载数据，请稍候......")};
    Shared<QString> SavingText{QStringLiteral("正在保存数据，请稍候......")};
    Shared<QString> DeletingText{QStringLiteral("正在删除数据，请稍候......")};
    Shared<QString> ConnectingText{QStringLiteral("正在连接服务器，请稍候......")};
    Shared<QString> ExitingText{QStringLiteral("正在退出系统，请稍候......")};
    Shared<QString> NoDataText{QStringLiteral("提示：当前没有可显示的数据！")};
};
inline StandardTexts Texts;

// Online update: where to look and download, and whether this run has downloaded an updater.
struct UpdateSettings {
    Shared<QString> UpdateInfoUrl;
    Shared<QString> UpdateFileUrl;
    Shared<QString> UpdaterPath;
    std::atomic<int> UpdateNumber{23};
    std::atomic<bool> UpdateIdle{true};
    std::atomic<bool> UpdateDlgScreenCenter{true};
};
inline UpdateSettings Update;

// Puts every group above back to its start values (the defaults step of start-up; tests between cases). Only
// while no other thread runs.
void resetAppState();

// Version texts: one decimal, rounded half up ("%.1f" of floor(v*10+0.5)/10), for names, addresses and labels;
// the shortest form (no trailing zeros) for the application title.
QString VersionText1(double version);
QString VersionTextShort(double version);

// The application title: product caption and shortest version text ("Quorix打印助理1.3").
QString AppTitle();

// Where a downloaded updater is kept: AppDir + "/QrxUpgrader.exe".
QString UpdaterPathInAppDir();
