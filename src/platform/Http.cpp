#include "platform/Http.h"

#include "platform/Error.h"
#include "platform/Jobs.h"

#include <curl/curl.h>

#include <chrono>

namespace qrx {

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void addHeader(Slist& list, const char* name, const QByteArray& value) {
    // "Name;" sends the header with an empty value; we leave an empty setting out instead ("Name:" removes
    // what curl would add by itself, such as its "Accept: */*").
    const QByteArray line = QByteArray(name) + ':' + (value.isEmpty() ? QByteArray() : ' ' + value);
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw Error(QStringLiteral("Out of memory while preparing an HTTP request"));
    list.release();
    list.reset(grown);
}

// What one transfer shares with the curl callbacks.
struct Transfer {
    QByteArray body;
    Clock::time_point lastActivity;
    bool sawActivity = false; // set by the callbacks: bytes went out or came in
    curl_off_t lastUpload = 0;
    qint64 contentLength = -1;
    qint64 maxBody = Http::DefaultMaxBodyBytes;
    bool aborted = false;
    bool tooLarge = false;    // the body passed maxBody
    bool outOfMemory = false; // no memory for the body as it grew
    CURL* easy = nullptr;
    const Http::ReceiveDataCallback* onReceive = nullptr;
};

// Room for an answer of announced length at its first bytes: growing a large body step by step copies it, which
// briefly holds it twice. A length beyond this is not believed in advance.
constexpr curl_off_t MaxReserve = curl_off_t(512) * 1024 * 1024;

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    t->sawActivity = true;
    if (qint64(n) > t->maxBody - t->body.size()) {
        t->tooLarge = true;
        return 0; // makes curl stop the transfer
    }
    if (t->body.isEmpty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            length <= std::min<curl_off_t>(MaxReserve, t->maxBody)) {
            try {
                t->body.reserve(qsizetype(length));
            } catch (...) {
                // Not enough memory for it at once: the body grows as it comes.
            }
        }
    }
    try {
        t->body.append(data, qsizetype(n));
    } catch (...) { // std::bad_alloc, or Qt's own refusal of a size it cannot hold
        t->outOfMemory = true;
        return 0;
    }
    if (t->onReceive && *t->onReceive) {
        if (t->contentLength < 0) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
                t->contentLength = length;
        }
        if ((*t->onReceive)(t->contentLength, t->body.size())) {
            t->aborted = true;
            return 0; // makes curl stop the transfer
        }
    }
    return n;
}

size_t onHeader(char*, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastActivity = Clock::now();
    t->sawActivity = true;
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulnow != t->lastUpload) {
        t->lastUpload = ulnow;
        t->lastActivity = Clock::now();
        t->sawActivity = true;
    }
    return 0;
}

} // namespace

struct Http::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    Handles() {
        initCurlOnce();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi) {
            cleanup();
            throw Error(QStringLiteral("The HTTP client could not be created"));
        }
    }
    ~Handles() { cleanup(); }
    void cleanup() {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

Http::Http() : Http(Settings()) {}

Http::Http(Settings settings) : m_settings(std::move(settings)), m_handles(std::make_unique<Handles>()) {}

Http::~Http() = default;

void Http::setConnectTimeout(int ms) {
    std::lock_guard lock(m_settingsMutex);
    m_settings.connectTimeoutMs = ms;
}

void Http::setResponseTimeout(int ms) {
    std::lock_guard lock(m_settingsMutex);
    m_settings.responseTimeoutMs = ms;
}

void Http::setReceiveDataCallback(ReceiveDataCallback callback) {
    std::lock_guard lock(m_settingsMutex);
    m_onReceive = std::move(callback);
}

std::chrono::milliseconds Http::callBound() const {
    std::lock_guard lock(m_settingsMutex);
    return std::chrono::milliseconds(m_settings.connectTimeoutMs + m_settings.responseTimeoutMs);
}

QByteArray Http::defaultUserAgent() {
    initCurlOnce();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return QByteArray("libcurl/") + (info && info->version ? info->version : "");
}

HttpResponse Http::post(const QString& url, const QByteArray& body) {
    return perform(url, &body);
}

HttpResponse Http::get(const QString& url) {
    return perform(url, nullptr);
}

namespace {

Slist requestHeaders(const Http::Settings& settings) {
    Slist headers;
    addHeader(headers, "Accept", settings.accept);
    addHeader(headers, "Accept-Charset", settings.acceptCharset);
    addHeader(headers, "Accept-Encoding", settings.acceptEncoding);
    addHeader(headers, "Accept-Language", settings.acceptLanguage);
    addHeader(headers, "Content-Type", settings.contentType);
    addHeader(headers, "User-Agent", settings.userAgent);
    addHeader(headers, "Expect", QByteArray()); // no "100-continue" round trip before the body
    return headers;
}

// The deadline of the whole call, connection included: a peer that sends a byte now and then keeps every time-out
// that counts from the last byte alive for ever.
std::chrono::milliseconds wholeCallBound(const Http::Settings& settings) {
    return std::chrono::milliseconds(std::max(1, settings.connectTimeoutMs)) +
           std::chrono::milliseconds(std::max(1, settings.responseTimeoutMs));
}

void configure(CURL* easy, const Http::Settings& settings, const QByteArray& address, const Slist& headers,
               const QByteArray* body, Transfer& t, char* errorText) {
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // The back-office server is reached directly: a proxy from the environment would add headers and, when dead,
    // cut the station off even from a server on this machine.
    if (!settings.environmentProxy)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L); // calls come from many threads
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(wholeCallBound(settings).count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.maxBody)); // an announced length beyond it
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.followRedirects ? 1L : 0L);
    if (settings.cookies)
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    if (body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
}

Error deadlineError(const QString& url, std::chrono::milliseconds bound) {
    return Error(
        QStringLiteral("HTTP request to %1 timed out: no whole answer within %2 ms").arg(url).arg(bound.count()));
}

// Drives the transfer until curl has finished it. The response time-out counts from the moment the connection
// stands, and again from every sign of life; the deadline of the whole call bounds both. Raises when either runs
// out, or when the program ends.
void runTransfer(CURLM* multi, CURL* easy, Transfer& t, const Http::Settings& settings, const QString& url) {
    const auto start = Clock::now();
    const auto deadlineOfCall = start + wholeCallBound(settings);
    const auto responseTimeout = std::chrono::milliseconds(std::max(1, settings.responseTimeoutMs));
    const auto connectAllowance = std::chrono::milliseconds(std::max(1, settings.connectTimeoutMs));
    t.lastActivity = start + connectAllowance; // until the connection is known to stand
    bool connected = false;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            throw Error(QStringLiteral("HTTP request to %1 failed inside the client").arg(url));
        if (!running)
            return;
        const auto now = Clock::now();
        if (!connected) {
            curl_off_t connectTime = 0;
            if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) {
                connected = true;
                if (!t.sawActivity)
                    t.lastActivity = std::min(now, start + std::chrono::microseconds(connectTime));
            }
        }
        if (jobStopRequested())
            throw Error(QStringLiteral("HTTP request to %1 was abandoned: the program is ending").arg(url));
        const auto deadline = std::min(t.lastActivity + responseTimeout, deadlineOfCall);
        if (now >= deadline) {
            if (Clock::now() >= deadlineOfCall)
                throw deadlineError(url, wholeCallBound(settings));
            throw Error(QStringLiteral("HTTP request to %1 timed out: no answer within %2 ms")
                            .arg(url)
                            .arg(settings.responseTimeoutMs));
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl_multi_poll(multi, nullptr, 0, int(std::min<long long>(wait, 200)), nullptr);
    }
}

// The response of a finished transfer, or the error that ended it.
HttpResponse finishTransfer(CURLM* multi, CURL* easy, Transfer& t, const Http::Settings& settings, const QString& url,
                            const char* errorText) {
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
            result = msg->data.result;

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    if (t.aborted) {
        response.aborted = true;
        response.body = std::move(t.body);
        return response;
    }
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw Error(QStringLiteral("HTTP reply from %1 refused: larger than %2 bytes").arg(url).arg(t.maxBody));
    if (t.outOfMemory)
        throw Error(
            QStringLiteral("HTTP reply from %1 refused: not enough memory for %2 bytes").arg(url).arg(t.body.size()));
    curl_off_t connectTime = 0;
    if (result == CURLE_OPERATION_TIMEDOUT &&
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0)
        throw deadlineError(url, wholeCallBound(settings)); // curl's own deadline, once connected
    if (result != CURLE_OK) {
        const QString detail =
            errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw Error(QStringLiteral("HTTP request to %1 timed out: %2").arg(url, detail));
        throw Error(QStringLiteral("HTTP request to %1 failed: %2").arg(url, detail));
    }
    response.body = std::move(t.body);
    return response;
}

} // namespace

HttpResponse Http::perform(const QString& url, const QByteArray* body) {
    std::lock_guard call(m_callMutex);
    Settings settings;
    ReceiveDataCallback onReceive;
    {
        std::lock_guard lock(m_settingsMutex);
        settings = m_settings;
        onReceive = m_onReceive;
    }

    CURL* easy = m_handles->easy;
    CURLM* multi = m_handles->multi;
    curl_easy_reset(easy); // keeps the open connections and cookies of this client
    const Slist headers = requestHeaders(settings);
    const QByteArray address = url.toUtf8();
    Transfer t;
    t.easy = easy;
    t.onReceive = &onReceive;
    t.maxBody = std::max<qint64>(0, settings.maxBodyBytes);
    m_handles->errorText[0] = '\0';
    configure(easy, settings, address, headers, body, t, m_handles->errorText);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        throw Error(QStringLiteral("HTTP request to %1 could not be started").arg(url));
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};
    runTransfer(multi, easy, t, settings, url);
    return finishTransfer(multi, easy, t, settings, url, m_handles->errorText);
}

} // namespace qrx
