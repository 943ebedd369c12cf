#include "core/AppState.h"

#include <cmath>
#include <cstdio>

void resetAppState() {
    SrvActDbVer = 1;
    BuildNo = 2026110501;
    SrvVer = 0.0;
    WanIpSoftId = 1;
    AppVersion = 1.3;
    SrvFlag = 0;
    SrvName = QStringLiteral("127.0.0.1");
    SrvPort = 0;
    SrvPwd = QString();
    ServiceState = ServicePhase::Stopped;
    CurAccountId = 0;
    ChannelIndex = 0;
    ServerConfigured = false;
    ConCfgStandalone = true;
    UpdateDlgScreenCenter = true;
    PreviewInsteadOfPrint = true;
    LoadingText = QStringLiteral("正在加载数据，请稍候......");
    SavingText = QStringLiteral("正在保存数据，请稍候......");
    DeletingText = QStringLiteral("正在删除数据，请稍候......");
    NoDataText = QStringLiteral("提示：当前没有可显示的数据！");
    ConnectingText = QStringLiteral("正在连接服务器，请稍候......");
    ExitingText = QStringLiteral("正在退出系统，请稍候......");
    ProductCaption = QStringLiteral("Quorix打印助理");
    OfficialSiteUrl = QStringLiteral("http://www.quorix.example");
    CopyrightShort = QStringLiteral("© 2026 Quorix");
    CopyrightLong = QStringLiteral("Copyright © 2006-2026 Quorix Software. All rights reserved.");
}

QString VersionText1(double version) {
    const double rounded = std::floor(version * 10.0 + 0.5) / 10.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    return QString::fromLatin1(buffer);
}

QString VersionTextShort(double version) {
    return QString::number(version, 'g', 15);
}

QString AppTitle() {
    return ProductCaption.get() + VersionTextShort(AppVersion);
}

QString BuildSrvBaseUrl(const QString& name, int port, double version) {
    return QStringLiteral("http://") + name + QLatin1Char(':') + QString::number(port) + QStringLiteral("/QRXSrv/") +
           VersionText1(version) + QStringLiteral("/TServerMethods1/");
}
