#pragma once

#include "GuardedServer.h"
#include "RequestBody.h"
#include "ServerDatabase.h"
#include "ServerSettings.h"

#include <QByteArray>
#include <QJsonArray>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace qrxsrv {

// One reply of the server.
struct HttpAnswer {
    int status = 200;
    QByteArray body;
    const char* contentType = "application/json";
};

// The back-office methods under /QRXSrv/<version>/TServerMethods1/, the vendor's web files and the admin
// interface, on one HTTP server bound to 127.0.0.1.
class BackOfficeServer {
public:
    BackOfficeServer(ServerDatabase& database, ServerSettings settings);
    ~BackOfficeServer();
    BackOfficeServer(const BackOfficeServer&) = delete;
    BackOfficeServer& operator=(const BackOfficeServer&) = delete;

    // Binds 127.0.0.1 on the port (0 picks a free one); returns the port, or -1 when binding failed.
    int bind(int port);
    // Serves until stop(); false when the server could not run.
    bool run();
    void stop();

private:
    void routeMethods();
    void routeWebFiles();
    void routeAdmin();
    void routeAdminBills();    // queue bills, list them
    void routeAdminAnswers();  // stop and resume answering, inject faults
    void routeAdminSettings(); // server settings, account settings, print styles
    void routeAdminJournal();  // the requests received; shutting down
    ServerSettings settings() const;
    enum class Hold { Answer, Stopping, Expired, Crowded };
    // Holds a method call while the admin interface has stopped the answers, for a bounded time and for a bounded
    // number of calls, so that held calls never take every worker.
    Hold waitUntilAnswering();
    void journal(const std::string& method, const QString& body);

    HttpAnswer callMethod(const std::string& method, const RequestBody& body);

    // Fault injection of the admin interface: the next `times` calls of a method wait `delayMs` before they are
    // answered and, with `fail`, are answered with HTTP 500 without doing anything (the answer returned here).
    struct Fault {
        int delayMs = 0;
        bool fail = false;
        int times = 0;
    };
    std::optional<HttpAnswer> injectFault(const std::string& method);
    std::mutex m_faultMutex;
    std::map<std::string, Fault> m_faults;

    ServerDatabase& m_database;
    mutable std::mutex m_settingsMutex;
    ServerSettings m_settings;

    std::mutex m_answerMutex;
    std::condition_variable m_answerChanged;
    bool m_answering = true;
    bool m_stopping = false;
    int m_held = 0;

    std::mutex m_journalMutex;
    QJsonArray m_journal;

    GuardedServer m_http;
};

} // namespace qrxsrv
