#pragma once

#include <QtGlobal>

#include <vector>

namespace qrx {

// The local zone's UTC offsets, read once from the C library and kept per year, so that turning many wall-clock
// times into instants costs no system call each (with TZ unset the C library re-reads /etc/localtime for every
// mktime). One object per batch of conversions; not shared between threads.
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
        int year;
        std::vector<Segment> segments;
    };
    const Year& yearOf(qint64 wallSeconds);
    static Year build(int year);

    std::vector<Year> m_years;
    size_t m_last = 0;
};

} // namespace qrx
