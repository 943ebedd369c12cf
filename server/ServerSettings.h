#pragma once

#include <QString>

namespace qrxsrv {

// What the server answers beyond its database: connection test, cloud login, folders and update information.
struct ServerSettings {
    QString verifyCode;         // the verification code "AA_LinkSrv/" checks; compared exactly
    bool cloud = false;         // a cloud server asks for the account-set login
    QString cloudCode;          // access code of the cloud account set; empty refuses every login
    qint64 cloudAccountId = 1;  // the account set the access code opens
    bool serviceStarted = true; // false answers "srv_status" "0"
    QString pathVersion;        // the only version segment served; empty serves any
    int srvVersion = 5;
    int sysDbVersion = 1;
    int actDbVersion = 1;
    QString templatesDir;  // "AA_GetFile/" fileflag "2"
    QString picturesDir;   // "AA_GetFile/" fileflag "1"
    QString updateDir;     // holds cltupdate.exe
    int updateNumber = 24; // "version" of the update information
    QString updateTitle = QStringLiteral("20240501");
    int holdSeconds = 60; // longest hold of a method call while answers are stopped
};

} // namespace qrxsrv
