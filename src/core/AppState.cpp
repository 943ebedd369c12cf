#include "core/AppState.h"

#include <cmath>
#include <cstdio>

void resetAppState() {
    Server.SrvActDbVer = 1;
    Program.BuildNo = 2026110501;
    Server.SrvVer = 0.0;
    Program.WanIpSoftId = 1;
    Program.AppVersion = 1.3;
    Server.SrvFlag = 0;
    Server.SrvName = QStringLiteral("127.0.0.1");
    Server.SrvPort = 0;
    Server.SrvPwd = QString();
    Service.ServiceState = ServicePhase::Stopped;
    Current.CurAccountId = 0;
    Service.ChannelIndex = 0;
    Server.ServerConfigured = false;
    Server.ConCfgStandalone = true;
    Update.UpdateDlgScreenCenter = true;
    Current.PreviewInsteadOfPrint = true;
    Texts.LoadingText = QStringLiteral("正在加载数据，请稍候......");
    Texts.SavingText = QStringLiteral("正在保存数据，请稍候......");
    Texts.DeletingText = QStringLiteral("正在删除数据，请稍候......");
    Texts.NoDataText = QStringLiteral("提示：当前没有可显示的数据！");
    Texts.ConnectingText = QStringLiteral("正在连接服务器，请稍候......");
    Texts.ExitingText = QStringLiteral("正在退出系统，请稍候......");
    Program.ProductCaption = QStringLiteral("Quorix打印助理");
    Program.OfficialSiteUrl = QStringLiteral("http://www.quorix.example");
    Program.CopyrightShort = QStringLiteral("© 2026 Quorix");
    Program.CopyrightLong = QStringLiteral("Copyright © 2006-2026 Quorix Software. All rights reserved.");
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
    return Program.ProductCaption.get() + VersionTextShort(Program.AppVersion);
}

QString BuildSrvBaseUrl(const QString& name, int port, double version) {
    return QStringLiteral("http://") + name + QLatin1Char(':') + QString::number(port) + QStringLiteral("/QRXSrv/") +
           VersionText1(version) + QStringLiteral("/TServerMethods1/");
}
