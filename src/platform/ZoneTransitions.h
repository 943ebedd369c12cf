#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace qrx {

// The instants at which the local zone's offset from UTC may change, as listed in the zone file the C library reads
// (the file TZ names, else /etc/localtime). Hints for LocalTimeOffsets, which asks the C library for the offsets
// themselves: a file that cannot be read, or a TZ that is a rule text ("CST-8", "EST5EDT,M3.2.0,M11.1.0"), gives
// no instants, and then every change has to be found by probing.
struct ZoneTransitions {
    std::vector<qint64> instants; // UTC seconds, ascending
    bool fromFile = false;        // the zone file was read
    // After the last listed instant the offset may change again: the file's closing rule has daylight-saving time,
    // or the file gives no rule.
    bool changesAfterLast = true;

    static ZoneTransitions ofLocalZone(); // as TZ and TZDIR stand now
    static ZoneTransitions parse(const QByteArray& file);
};

} // namespace qrx
