#pragma once

// Program-wide state. Every variable lives for the whole run; start values are set by resetAppState().
// Flags and numbers are atomics and texts and arrays are Shared<>, since the service loop, the jobs and the
// user-interface thread all read and write them.

#include "core/Shared.h"

#include <QString>
#include <atomic>
#include <vector>

// Program identity and folder.
inline Shared<QString> AppDir;
inline std::atomic<double> AppVersion{1.3};
inline std::atomic<int> BuildNo{2026110501};
inline Shared<QString> ProductCaption{QStringLiteral("Quorix打印助理")};
inline Shared<QString> OfficialSiteUrl;
inline Shared<QString> CopyrightShort;
inline Shared<QString> CopyrightLong;
inline std::atomic<int> WanIpSoftId{1};

// Server settings (the stored row of "srvcfg").
inline Shared<QString> SrvName{QStringLiteral("127.0.0.1")};
inline std::atomic<int> SrvPort{0};
inline std::atomic<double> SrvVer{0.0};
inline std::atomic<int> SrvFlag{0};
inline Shared<QString> SrvPwd;
inline std::atomic<int> SrvVersion{0};
inline std::atomic<int> SrvSysDbVer{0};
inline std::atomic<int> SrvActDbVer{1};
inline Shared<QString> SrvBaseUrl;
inline std::atomic<bool> ServerConfigured{false};
inline std::atomic<bool> ConCfgStandalone{true};

// What is being served.
inline std::atomic<int> CurAccountId{0};
inline std::atomic<int> CurOperatorId{0};
inline Shared<QString> CurAccountName;
inline Shared<QString> CurChannelName;
inline Shared<QString> CurBillType;
inline Shared<QString> CurBillCode;
inline std::atomic<int> CurBillId{0};
inline std::atomic<int> CurStyleId{0};
inline std::atomic<int> CurPrintCopies{0};
inline Shared<QString> CurCondition1;
inline std::atomic<int> PrintPicFlag{0};
inline std::atomic<int> CurStyleFlag1{0};
inline std::atomic<int> CurStyleFlag2{0};
inline std::atomic<bool> PreviewInsteadOfPrint{true};

// Service control.
enum class ServicePhase { Stopped = 0, Running = 1, BillFetched = 2 }; // BillFetched: waits to be printed
enum class StopFlag { Run = 0, StopRequested = 1, LoopEnded = 2 };
inline std::atomic<ServicePhase> ServiceState{ServicePhase::Stopped};
inline std::atomic<StopFlag> ServiceStopFlag{StopFlag::Run};
inline Shared<QString> ServiceStatusText;
inline std::atomic<int> ChannelIndex{0};
inline Shared<std::vector<int>> ChannelActIds;
inline Shared<std::vector<int>> ChannelIds;
inline Shared<std::vector<QString>> ChannelActNames;
inline Shared<std::vector<QString>> ChannelNames;

// Connection pools and standard texts.
inline Shared<QString> PoolConCfg;
inline Shared<QString> PoolGridCfg;
inline Shared<QString> PoolPrintCfg;
inline Shared<QString> LoadingText;
inline Shared<QString> SavingText;
inline Shared<QString> DeletingText;
inline Shared<QString> ConnectingText;
inline Shared<QString> ExitingText;
inline Shared<QString> NoDataText;

// Online update.
inline Shared<QString> UpdateInfoUrl;
inline Shared<QString> UpdateFileUrl;
inline Shared<QString> UpdaterPath;
inline std::atomic<int> UpdateNumber{23};
inline std::atomic<bool> UpdateIdle{true};
inline std::atomic<bool> UpdateDlgScreenCenter{true};

// The start values of the defaults step of start-up.
void resetAppState();

// Version texts: one decimal, rounded half up ("%.1f" of floor(v*10+0.5)/10), for names, addresses and labels;
// the shortest form (no trailing zeros) for the application title.
QString VersionText1(double version);
QString VersionTextShort(double version);

// The application title: product caption and shortest version text ("Quorix打印助理1.3").
QString AppTitle();

// "http://" + name + ":" + port + "/QRXSrv/" + one-decimal version + "/TServerMethods1/"
QString BuildSrvBaseUrl(const QString& name, int port, double version);
