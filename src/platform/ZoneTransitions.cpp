#include "platform/ZoneTransitions.h"

#include <QFile>

namespace qrx {

namespace {

constexpr qsizetype HeaderSize = 44;
constexpr qint64 MaxFileSize = 1 << 20; // real zone files are a few kilobytes

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

qint64 be64(const char* p) {
    return qint64(quint64(be32(p)) << 32 | be32(p + 4));
}

struct Counts {
    quint32 isUt, isStd, leap, time, type, chars;
    // The data block after a header; time values take `timeSize` bytes.
    qint64 dataSize(int timeSize) const {
        return qint64(time) * (timeSize + 1) + qint64(type) * 6 + chars + qint64(leap) * (timeSize + 4) + isStd + isUt;
    }
};

bool readHeader(const QByteArray& file, qsizetype at, Counts& c) {
    if (at + HeaderSize > file.size() || !file.mid(at, 4).startsWith("TZif"))
        return false;
    const char* p = file.constData() + at + 20;
    c = {be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), be32(p + 20)};
    return c.time <= 100000 && c.type <= 256 && c.chars <= 65536 && c.leap <= 100000 && c.isStd <= 256 && c.isUt <= 256;
}

// The file glibc reads for the zone: TZ unset is /etc/localtime; ":" in front is dropped; a relative name is
// looked up under TZDIR. Empty for TZ="" (UTC).
QString zoneFilePath() {
    if (!qEnvironmentVariableIsSet("TZ"))
        return QStringLiteral("/etc/localtime");
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz.remove(0, 1);
    if (tz.isEmpty())
        return {};
    if (tz.startsWith('/'))
        return QFile::decodeName(tz);
    const QByteArray dir = qEnvironmentVariableIsEmpty("TZDIR") ? QByteArray("/usr/share/zoneinfo") : qgetenv("TZDIR");
    return QFile::decodeName(dir + '/' + tz);
}

} // namespace

ZoneTransitions ZoneTransitions::parse(const QByteArray& file) {
    ZoneTransitions z;
    Counts c{};
    if (!readHeader(file, 0, c))
        return z;
    const char version = file.at(4);
    qsizetype at = HeaderSize;
    int timeSize = 4;
    if (version >= '2') { // the 64-bit block follows the 32-bit one
        at += c.dataSize(4);
        if (!readHeader(file, at, c))
            return z;
        at += HeaderSize;
        timeSize = 8;
    }
    if (at + c.dataSize(timeSize) > file.size())
        return z;
    z.instants.reserve(c.time);
    for (quint32 i = 0; i < c.time; ++i) {
        const char* p = file.constData() + at + qsizetype(i) * timeSize;
        const qint64 t = timeSize == 8 ? be64(p) : qint64(qint32(be32(p)));
        if (!z.instants.empty() && t <= z.instants.back())
            return {}; // not ascending: not a file to trust
        z.instants.push_back(t);
    }
    z.fromFile = true;
    // The closing rule ("\nCST-8\n"): daylight-saving time only when it names the dates of a change.
    if (timeSize == 8) {
        const qsizetype footer = at + c.dataSize(8);
        const qsizetype end = file.indexOf('\n', footer + 1);
        if (footer < file.size() && file.at(footer) == '\n' && end > footer + 1)
            z.changesAfterLast = file.mid(footer + 1, end - footer - 1).contains(',');
    }
    return z;
}

ZoneTransitions ZoneTransitions::ofLocalZone() {
    const QString path = zoneFilePath();
    if (path.isEmpty()) {
        ZoneTransitions utc;
        utc.fromFile = true;
        utc.changesAfterLast = false;
        return utc;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return {};
    return parse(f.readAll());
}

} // namespace qrx
