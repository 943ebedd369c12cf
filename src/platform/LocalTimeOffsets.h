#pragma once

#include "platform/ZoneTransitions.h"

#include <QtGlobal>

#include <vector>

namespace qrx {

// The local zone's UTC offsets, asked of the C library a few times per year and kept per year, so that turning many
// wall-clock times into instants costs no call each (with TZ unset the C library re-reads /etc/localtime for every
// mktime, and after a zone's last listed change it parses the zone's rule text at every call). The offsets are
// asked at the changes the zone file lists, and where the zone follows a daylight-saving rule (or no file is known)
// at steps of a week, each change then found by halving. One object per batch of conversions; not shared between
// threads.
class LocalTimeOffsets {
public:
    LocalTimeOffsets(); // takes the zone as it is now (TZ or /etc/localtime)

    // The offset in seconds east of UTC for a wall-clock time given as seconds since 1970-01-01 00:00 counted as if
    // it were UTC. A wall time that a change of offset repeats takes its first occurrence; one that a change skips
    // takes the offset before the change, so that it keeps its wall-clock fields.
    int offsetAt(qint64 wallSeconds);

private:
    struct Segment {
        qint64 from; // UTC seconds, inclusive
        qint64 to;   // UTC seconds, exclusive
        int offset;
    };
    struct Year {
        qint64 wallFrom; // wall seconds of its first second
        qint64 wallTo;   // wall seconds of the next year's first second
        std::vector<Segment> segments;
    };
    const Year& yearOf(qint64 wallSeconds);
    Year build(int year) const;

    ZoneTransitions m_zone;
    std::vector<Year> m_years;
    size_t m_last = 0;
};

} // namespace qrx
