#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace qrx {

struct HttpResponse {
    int status = 0;       // the HTTP status; the program's callers interpret the body whatever it is
    QByteArray body;      // the bytes received (up to the abort, when the receive callback stopped the transfer)
    bool aborted = false; // the receive-data callback asked to stop
};

// One HTTP client component: fixed settings (time-outs in milliseconds, request headers) and one call at a time
// (a second caller waits until the first call ends). Sends exactly the configured headers plus the ones HTTP
// itself needs (Host, Content-Length for a body). The back-office server is reached directly: proxy variables of
// the environment (http_proxy, all_proxy, ...) are followed only by clients of the vendor's web server, which
// set environmentProxy. Network failures (refused, unknown host, time-out) raise qrx::Error with a message
// naming the address and the cause.
// Every call ends by its deadline, the connection time-out plus the response time-out counted from its start,
// however the peer sends (a server that trickles one byte at a time included), and a reply body larger than
// maxBodyBytes is refused with an error rather than held.
class Http {
public:
    // Room for the largest reply of the back-office server: a template with its pictures, Base64 inside JSON.
    static constexpr qint64 DefaultMaxBodyBytes = qint64(64) * 1024 * 1024;

    struct Settings {
        int connectTimeoutMs = 5000;
        int responseTimeoutMs = 30000; // longest wait for the next bytes of the answer once connected
        qint64 maxBodyBytes = DefaultMaxBodyBytes;
        QByteArray accept = "application/json;";
        QByteArray acceptCharset = "UTF-8";
        QByteArray acceptEncoding = "UTF-8"; // sent as written; answers are never decompressed
        QByteArray acceptLanguage = "zh-CN";
        QByteArray contentType = "application/json;UTF-8;";
        QByteArray userAgent = defaultUserAgent();
        bool followRedirects = false;
        bool cookies = false;
        bool environmentProxy = false; // follow http_proxy, https_proxy, all_proxy and no_proxy
    };

    // Called while the answer arrives with its announced length (-1 when unknown) and the bytes read so far;
    // returning true abandons the transfer (the call then returns the response with aborted set, no error).
    using ReceiveDataCallback = std::function<bool(qint64 contentLength, qint64 readCount)>;

    Http();
    explicit Http(Settings settings);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    void setConnectTimeout(int ms);
    void setResponseTimeout(int ms);
    void setReceiveDataCallback(ReceiveDataCallback callback);
    // The deadline of one call from its start: the connection time-out plus the response time-out.
    std::chrono::milliseconds callBound() const;

    HttpResponse post(const QString& url, const QByteArray& body);
    HttpResponse get(const QString& url);

    // The client's own User-Agent ("libcurl/<version>").
    static QByteArray defaultUserAgent();

private:
    struct Handles;
    HttpResponse perform(const QString& url, const QByteArray* body);

    mutable std::mutex m_settingsMutex;
    Settings m_settings;
    ReceiveDataCallback m_onReceive;
    std::mutex m_callMutex; // one call at a time
    std::unique_ptr<Handles> m_handles;
};

} // namespace qrx
