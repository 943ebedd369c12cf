/*
 * Fetches a URL's body as text through a client made for this call, which uses the environment's
 * proxy and sends a user agent carrying the program version; any exception becomes an error-log
 * entry and an empty result.
 */
#include "core/HttpGetText.h"

#include "core/AppState.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"
#include "platform/Http.h"

QString HttpGetText(const QString& url) {
    try {
        qrx::Http::Settings settings;
        settings.connectTimeoutMs = 3000;
        settings.responseTimeoutMs = 10000;
        settings.followRedirects = true;
        settings.cookies = true;
        settings.environmentProxy = true; // the vendor's web server, on the internet
        settings.userAgent = QByteArrayLiteral("QuorixPrintClient/") + VersionText1(Program.AppVersion).toLatin1();
        qrx::Http client(settings);
        return QString::fromUtf8(client.get(url).body);
    } catch (...) {
        WriteErrorLog(QStringLiteral("geturlinfo_10002"), qrx::exceptionMessage(std::current_exception()));
        return {};
    }
}
