#include "platform/LocalTimeOffsets.h"

#include <QDate>

#include <algorithm>
#include <ctime>

namespace qrx {

namespace {

constexpr qint64 Day = 86400;
constexpr qint64 Step = 7 * Day;     // a daylight-saving rule keeps each offset for weeks at least
constexpr qint64 Margin = 27 * 3600; // beyond the largest offset from UTC either way
constexpr qint64 EpochJulianDay = 2440588;

// localtime_r reads the zone once per process (until tzset), unlike mktime, which checks it every call.
int gmtOffset(qint64 utc) {
    const time_t t = time_t(utc);
    tm parts{};
    if (!localtime_r(&t, &parts))
        return 0;
    return int(parts.tm_gmtoff);
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 wallOfYear(int year) {
    return (QDate(year, 1, 1).toJulianDay() - EpochJulianDay) * Day;
}

} // namespace

LocalTimeOffsets::LocalTimeOffsets() {
    tzset(); // once per batch: picks up a changed TZ or /etc/localtime as a per-value conversion would
    m_zone = ZoneTransitions::ofLocalZone();
}

LocalTimeOffsets::Year LocalTimeOffsets::build(int year) const {
    // Covers every instant a wall time of the year can stand for, whatever the offset.
    Year y{wallOfYear(year), wallOfYear(year + 1), {}};
    const qint64 start = y.wallFrom - Margin;
    const qint64 end = y.wallTo + Margin;
    qint64 from = start;
    int offset = gmtOffset(start);
    const auto change = [&](qint64 at, int next) {
        y.segments.push_back({from, at, offset});
        from = at;
        offset = next;
    };
    const std::vector<qint64>& listed = m_zone.instants;
    for (auto it = std::upper_bound(listed.begin(), listed.end(), start); it != listed.end() && *it < end; ++it)
        if (const int next = gmtOffset(*it); next != offset)
            change(*it, next);
    if (m_zone.changesAfterLast) {
        qint64 known = listed.empty() ? start : std::clamp(listed.back(), start, end);
        while (known < end) {
            const qint64 probe = std::min(known + Step, end);
            if (gmtOffset(probe) == offset) {
                known = probe;
                continue;
            }
            // A change lies in (known, probe]: find the first second of the next offset, then go on from there.
            qint64 lo = known, hi = probe;
            while (hi - lo > 1) {
                const qint64 mid = lo + (hi - lo) / 2;
                (gmtOffset(mid) == offset ? lo : hi) = mid;
            }
            change(hi, gmtOffset(hi));
            known = hi;
        }
    }
    y.segments.push_back({from, end, offset});
    return y;
}

const LocalTimeOffsets::Year& LocalTimeOffsets::yearOf(qint64 wallSeconds) {
    const auto holds = [wallSeconds](const Year& y) { return wallSeconds >= y.wallFrom && wallSeconds < y.wallTo; };
    if (m_last < m_years.size() && holds(m_years[m_last]))
        return m_years[m_last];
    for (size_t i = 0; i < m_years.size(); ++i)
        if (holds(m_years[i])) {
            m_last = i;
            return m_years[i];
        }
    m_years.push_back(build(QDate::fromJulianDay(floorDiv(wallSeconds, Day) + EpochJulianDay).year()));
    m_last = m_years.size() - 1;
    return m_years.back();
}

int LocalTimeOffsets::offsetAt(qint64 wallSeconds) {
    const std::vector<Segment>& segments = yearOf(wallSeconds).segments;
    for (const Segment& s : segments) {
        const qint64 utc = wallSeconds - s.offset;
        if (utc >= s.from && utc < s.to)
            return s.offset; // in an overlap the first, earlier instant
    }
    // In a gap: the offset before it, so that the time keeps the wall-clock fields it was written with.
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        if (wallSeconds - segments[i].offset >= segments[i].to &&
            wallSeconds - segments[i + 1].offset < segments[i + 1].from)
            return segments[i].offset;
    return segments.front().offset;
}

} // namespace qrx
