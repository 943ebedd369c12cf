#pragma once

// The logic of the online update without windows: reading the update information, the progress text of a
// download, the bold headings of the change notes, and the download that keeps the updater only when its SHA-256
// matches the one the update information names.

#include "core/Shared.h"
#include "platform/Http.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The last update information read; kept across dialogs.
inline Shared<QString> NewVerNumber;
inline Shared<QString> NewVerTitle;
inline Shared<QString> NewVerContent;
inline Shared<QString> NewVerSha256; // hex SHA-256 of the update file, empty when the information names none

struct UpdateInfo {
    QString version;
    QString title;
    QString content;
    QString sha256;
};

// The longest change notes shown: longer notes are cut (with "…") before the dialog lays them out, which for
// hundreds of thousands of characters would hold the user-interface thread for seconds.
inline constexpr qsizetype MaxUpdateNotesLength = 20000;

// The check result of a reply text: 0 no usable information (no "version" in the text, no JSON object with
// "version", "title" and "content", or a version that is no integer), 1 the running build is current, 2 a newer
// build is offered (its version is greater than updateNumber). Fills info for 1 and 2, the notes cut to
// MaxUpdateNotesLength and the title to qrx::QuotedMessageLength characters.
int ParseUpdateInfo(const QString& text, int updateNumber, UpdateInfo* info);

// "<speed>K/s[<received>K/<total>K]" in whole kilobytes; the speed is 0 while no millisecond has passed.
QString DownloadProgressText(qint64 total, qint64 received, qint64 elapsedMs);

// The character ranges of the notes made bold: the first occurrence (as a whole word, matching case) of each line
// that is exactly "增加：", "优化：" or "修正：" (3 characters) or "未知" (2), and 14 characters from the first
// occurrence of any other line containing "正式版发布！". Positions count one character per line break.
struct TextSpan {
    int start = 0;
    int length = 0;
    bool operator==(const TextSpan&) const = default;
};
QString NormalizeLineBreaks(const QString& text);
std::vector<TextSpan> NoteHeadingSpans(const QString& notes);

// Why a download that no checksum vouches for is not an updater: an HTTP status other than 200, an empty body,
// or a body that is a web page or a JSON answer (error and login pages). Empty when it may be kept.
QString RefuseUnverifiedDownload(int status, const QByteArray& body);

// Keeps downloaded bytes as the updater: when expectedSha256 is given (hex, case ignored) their SHA-256 must equal
// it; they are written to a temporary file beside path and renamed into place, made executable for the owner.
// Returns an error text, empty on success; on any error nothing is left at path.
QString SaveVerifiedUpdater(const QByteArray& bytes, const QString& expectedSha256, const QString& path);

// The client settings of the updater download: 5 s to connect, 10 minutes for the answer, the web headers.
qrx::Http::Settings UpdateDownloadSettings();

// Removes a previous updater, downloads url with the client (whose receive callback may abandon the transfer)
// and keeps the body through SaveVerifiedUpdater while UpdateIdle is clear; without a checksum the answer must
// pass RefuseUnverifiedDownload first. Returns an error text, empty on success
// and when the transfer was abandoned.
QString DownloadUpdate(qrx::Http& client, const QString& url, const QString& path, const QString& expectedSha256);
