#include "setup/UpdateCheck.h"

#include "core/AppState.h"
#include "platform/Error.h"
#include "platform/QuotedText.h"
#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace {

// A JSON value as text: strings as they are, whole numbers without a fraction.
QString valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The first whole-word, case-sensitive occurrence of needle in text, or -1.
int findWholeWord(const QString& text, const QString& needle) {
    if (needle.isEmpty())
        return -1;
    for (int at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const int end = at + int(needle.size());
        const bool startOk = at == 0 || !isWordChar(text.at(at - 1)) || !isWordChar(needle.front());
        const bool endOk = end >= text.size() || !isWordChar(text.at(end)) || !isWordChar(needle.back());
        if (startOk && endOk)
            return at;
    }
    return -1;
}

} // namespace

int ParseUpdateInfo(const QString& text, int updateNumber, UpdateInfo* info) {
    if (!text.contains(QStringLiteral("version")))
        return 0;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return 0;
    const QJsonObject o = doc.object();
    for (const char* key : {"version", "title", "content"})
        if (!o.contains(QLatin1String(key)))
            return 0;
    UpdateInfo read;
    read.version = valueText(o.value(QStringLiteral("version")));
    read.title = qrx::QuotedText(valueText(o.value(QStringLiteral("title"))), qrx::QuotedMessageLength);
    read.content = qrx::QuotedText(valueText(o.value(QStringLiteral("content"))), MaxUpdateNotesLength);
    read.sha256 = o.value(QStringLiteral("sha256")).toString().trimmed();
    bool ok = false;
    const int offered = read.version.toInt(&ok);
    if (!ok)
        return 0;
    if (info)
        *info = read;
    return offered > updateNumber ? 2 : 1;
}

QString DownloadProgressText(qint64 total, qint64 received, qint64 elapsedMs) {
    const qint64 totalKb = total / 1024;
    const qint64 receivedKb = received / 1024;
    const qint64 speed = elapsedMs > 0 ? receivedKb * 1000 / elapsedMs : 0;
    return QString::number(speed) + QStringLiteral("K/s[") + QString::number(receivedKb) + QStringLiteral("K/") +
           QString::number(totalKb) + QStringLiteral("K]");
}

QString NormalizeLineBreaks(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

std::vector<TextSpan> NoteHeadingSpans(const QString& notes) {
    const QString text = NormalizeLineBreaks(notes);
    const QStringList headings{QStringLiteral("增加："), QStringLiteral("优化："), QStringLiteral("修正：")};
    std::vector<TextSpan> spans;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        int length = 0;
        if (headings.contains(line))
            length = 3;
        else if (line == QStringLiteral("未知"))
            length = 2;
        else if (line.contains(QStringLiteral("正式版发布！")))
            length = 14;
        if (length == 0)
            continue;
        const int at = findWholeWord(text, line);
        if (at >= 0)
            spans.push_back({at, std::min(length, int(text.size()) - at)});
    }
    return spans;
}

QString RefuseUnverifiedDownload(int status, const QByteArray& body) {
    if (status != 200)
        return QStringLiteral("网络错误或更新文件不存在！服务器回复 HTTP %1").arg(status);
    if (body.isEmpty())
        return QStringLiteral("暂无更新文件！");
    // A program file never begins like a web page or a JSON answer; servers send those for errors and logins.
    const QByteArray start = body.left(512).trimmed();
    if (start.startsWith('<') || start.startsWith("\xEF\xBB\xBF<"))
        return QStringLiteral("服务器发来的是网页而不是更新文件，已丢弃！");
    QJsonParseError parsed{};
    QJsonDocument::fromJson(body, &parsed);
    if (parsed.error == QJsonParseError::NoError)
        return QStringLiteral("服务器发来的是 JSON 信息而不是更新文件，已丢弃！");
    return {};
}

QString SaveVerifiedUpdater(const QByteArray& bytes, const QString& expectedSha256, const QString& path) {
    if (!expectedSha256.trimmed().isEmpty()) {
        const QByteArray actual = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        if (QString::fromLatin1(actual).compare(expectedSha256.trimmed(), Qt::CaseInsensitive) != 0)
            return QStringLiteral("更新文件校验失败，下载的文件已丢弃！");
    }
    // Written whole with its run permission, so that the exit never starts half an updater.
    qrx::SafeFile file(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("网络错误或更新文件不存在！") + file.errorString();
    return {};
}

qrx::Http::Settings UpdateDownloadSettings() {
    qrx::Http::Settings s;
    s.connectTimeoutMs = 5000;
    s.responseTimeoutMs = 600000;
    s.maxBodyBytes = qint64(256) * 1024 * 1024; // an installer program, held in memory until it is checked
    s.accept = "text/javascript, text/html, application/xml, text/xml";
    s.acceptCharset = "UTF-8;";
    s.acceptEncoding = "UTF-8;";
    s.acceptLanguage = "zh-CN";
    s.contentType = "text/javascript, text/html, application/xml, text/xml";
    s.environmentProxy = true; // the vendor's web server, on the internet
    return s;
}

QString DownloadUpdate(qrx::Http& client, const QString& url, const QString& path, const QString& expectedSha256) {
    try {
        if (QFileInfo::exists(path))
            QFile::remove(path);
        const qrx::HttpResponse response = client.get(url);
        if (response.aborted)
            return {}; // the operator left the dialog; nothing is kept
        if (response.body.isEmpty() || path.isEmpty())
            return QStringLiteral("暂无更新文件！");
        if (Update.UpdateIdle)
            return {};
        if (expectedSha256.trimmed().isEmpty()) {
            // Without a checksum the file is only as good as the server and the network it came through.
            const QString refused = RefuseUnverifiedDownload(response.status, response.body);
            if (!refused.isEmpty())
                return refused;
        }
        return SaveVerifiedUpdater(response.body, expectedSha256, path);
    } catch (...) {
        return QStringLiteral("网络错误或更新文件不存在！") + qrx::exceptionMessage(std::current_exception());
    }
}
