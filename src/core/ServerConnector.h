#pragma once

// The connection job of the server connection dialog: tests the typed settings against the server, stores them in
// "srvcfg", logs in to the account set of a cloud server and, on success, makes them the program's settings.
// The dialog is reached only through ConnectionTarget, so the job runs and is tested without a window.

#include "core/ProductRow.h"
#include "platform/Http.h"
#include "platform/Json.h"
#include "platform/MemTable.h"
#include "platform/Sqlite.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// What the dialog's controls hold when the job reads them.
struct ConnectionInputs {
    QString versionText;
    int mode = -1; // 0 address, 1 domain, 2 account name; -1 none chosen (taken as an account name)
    QString address;
    QString portText;
    QString verifyCode;
    QString accessCode;
    std::optional<ProductRow> product; // the chosen software row
};

// The dialog as the job sees it. Called on the job's thread; the dialog runs each call on the user-interface
// thread and returns when it has been done.
class ConnectionTarget {
public:
    virtual ~ConnectionTarget() = default;
    virtual ConnectionInputs ReadInputs() = 0;
    virtual bool FirstAutomaticAttempt() = 0; // opened at start-up and no attempt has ended yet
    virtual void MarkTried() = 0;
    virtual void ShowConnectingOverlay(bool show) = 0;
    virtual void FillServerEdits(double version, int mode, const QString& address, int port, const QString& verifyCode,
                                 const QString& accessCode) = 0;
    virtual void ShowInfoMessage(const QString& text) = 0;
    virtual void FocusVersionEdit(int flag) = 0;
    virtual void CloseAfterSuccess() = 0;
};

class ServerConnector {
public:
    explicit ServerConnector(std::shared_ptr<ConnectionTarget> target);

    // One attempt, from the wait overlay to the message or the closing. Attempts of one connector run one after
    // the other.
    void ConnectToServer();

    qrx::Http NHP_Conn;                                         // "AA_LinkSrv/"
    qrx::Http NHP_CloudCfg;                                     // "AA_GetLoginData/"
    qrx::MemTable FDM_CloudCfg{QStringLiteral("FDM_CloudCfg")}; // the account-set login data

private:
    struct Attempt {
        ConnectionInputs inputs;
        QString baseUrl;
        double version = 0;
        int port = 0;
    };
    Attempt attempt();
    void openSettingsTable(qrx::SqliteQuery& query);
    void showAttemptSettings(qrx::MemTable& cfg);
    void testLink(const QString& baseUrl, const qrx::RequestEnvelope& request);
    void storeSettings(qrx::SqliteConnection& connection, bool firstSettings, const Attempt& result);
    void loginToAccountSet(const QString& baseUrl, qrx::RequestEnvelope& request, const QString& accessCode);

    std::shared_ptr<ConnectionTarget> m_target;
    std::mutex m_attemptMutex;
};

// The message of every failure the job cannot name more precisely.
QString ConnectionHelpText();
// The text that stands for the host when the public-address lookup failed.
inline constexpr char16_t WanIpFailedText[] = u"获取外网IP失败";

// The input rules of the dialog: a version reads as a floating-point number ("." as decimal point, blanks around it
// allowed), a port as a decimal integer.
std::optional<double> ReadVersionNumber(const QString& text);
std::optional<int> ReadPortNumber(const QString& text);

// The vendor's public-address lookup: the address of the account name, or the caller's own address for an empty
// name. Empty when the lookup failed or its answer holds no usable address.
QString WanIpLookupUrl(const QString& accountName);
QString WanIpLookup(const QString& accountName);
// The host of an attempt: the address itself in modes 0 and 1, else the looked-up address (WanIpFailedText when
// the lookup gave none).
QString ConnectionHost(int mode, const QString& address);

// Makes the settings database readable and writable by its owner only (it holds the verification and access
// codes). False when the permissions could not be changed.
bool RestrictToOwner(const QString& path);
