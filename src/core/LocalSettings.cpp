/*
 * Loads the print channels and the server connection settings from the local configuration
 * database into the global service and server state. Each loader reopens its data-module table
 * through OpenLocalQuery, reads it, then copies the values into the globals.
 */
#include "core/LocalSettings.h"

#include "core/AppState.h"
#include "core/LocalDb.h"
#include "core/ServerCall.h"
#include "core/TClt_DM1.h"

void LoadPrintChannels() {
    TClt_DM1& dm = dataModule();
    // Reset together with the channel lists below, which are replaced wholesale, so the index
    // starts from the first channel of the new lists.
    Service.ChannelIndex = 0;
    OpenLocalQuery(dm.FDM_ActPrintWayCfg, QStringLiteral("printwaycfg a"), QStringLiteral("*"),
                   QStringLiteral("actid asc,printwayid asc"), QString());
    auto& ways = dm.FDM_ActPrintWayCfg;
    ways.checkActive();
    std::vector<int> actIds, ids;
    std::vector<QString> actNames, names;
    // The recordCount check ends the loop at once on an empty table; the four vectors grow in
    // step, so index i of each describes the same row, ordered by actid then printwayid.
    for (ways.first(); !ways.eof() && ways.recordCount() > 0; ways.next()) {
        actIds.push_back(ways.asInteger(QStringLiteral("actid")));
        actNames.push_back(ways.asString(QStringLiteral("actname")));
        ids.push_back(ways.asInteger(QStringLiteral("printwayid")));
        names.push_back(ways.asString(QStringLiteral("printwayname")));
    }
    Service.ChannelActIds = actIds;
    Service.ChannelActNames = actNames;
    Service.ChannelIds = ids;
    Service.ChannelNames = names;
}

void LoadServerConfig() {
    TClt_DM1& dm = dataModule();
    OpenLocalQuery(dm.FDM_ConCfg, QStringLiteral("srvcfg a"), QStringLiteral("*"), QStringLiteral("RecID asc"),
                   QString());
    auto& cfg = dm.FDM_ConCfg;
    cfg.first();
    // Only the first row, the one with the lowest RecID, is read.
    Server.SrvVer = cfg.asFloat(QStringLiteral("srvver"));
    Server.SrvFlag = cfg.asInteger(QStringLiteral("srvflag"));
    Server.SrvName = cfg.asString(QStringLiteral("srvname"));
    Server.SrvPort = cfg.asInteger(QStringLiteral("srvport"));
    Server.SrvPwd = cfg.asString(QStringLiteral("srvpwd"));
    // Older files lack the column until the connection job adds it.
    const QString cloudCode = QStringLiteral("srvcloudcode");
    dm.CloudCode = cfg.hasField(cloudCode) ? cfg.asString(cloudCode) : QString();
    Server.SrvVersion = cfg.asInteger(QStringLiteral("srv_version"));
    Server.SrvSysDbVer = cfg.asInteger(QStringLiteral("srv_sys_dbver"));
    Server.SrvActDbVer = cfg.asInteger(QStringLiteral("srv_act_dbver"));
    Server.SrvBaseUrl = ServerBaseUrl(Server.SrvName, QString::number(Server.SrvPort), VersionText1(Server.SrvVer));
}
