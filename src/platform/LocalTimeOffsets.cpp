#include "platform/LocalTimeOffsets.h"

#include <QDate>

#include <ctime>

namespace qrx {

namespace {

constexpr qint64 Day = 86400;
constexpr qint64 Step = 6 * 3600;    // offsets never change twice within this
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

} // namespace

LocalTimeOffsets::LocalTimeOffsets() {
    tzset(); // once per batch: picks up a changed TZ or /etc/localtime as a per-value conversion would
}

LocalTimeOffsets::Year LocalTimeOffsets::build(int year) {
    // Covers every instant a wall time of the year can stand for, whatever the offset.
    const qint64 start = (QDate(year, 1, 1).toJulianDay() - EpochJulianDay) * Day - Margin;
    const qint64 end = (QDate(year + 1, 1, 1).toJulianDay() - EpochJulianDay) * Day + Margin;
    Year y{year, {}};
    qint64 from = start;
    int offset = gmtOffset(start);
    for (qint64 t = start + Step;; t += Step) {
        const qint64 probe = std::min(t, end);
        const int next = gmtOffset(probe);
        if (next != offset) {
            // The change lies in (probe - Step, probe]: find its first second.
            qint64 lo = probe - Step, hi = probe;
            while (hi - lo > 1) {
                const qint64 mid = lo + (hi - lo) / 2;
                (gmtOffset(mid) == offset ? lo : hi) = mid;
            }
            y.segments.push_back({from, hi, offset});
            from = hi;
            offset = next;
        }
        if (probe == end)
            break;
    }
    y.segments.push_back({from, end, offset});
    return y;
}

const LocalTimeOffsets::Year& LocalTimeOffsets::yearOf(qint64 wallSeconds) {
    const int year = QDate::fromJulianDay(floorDiv(wallSeconds, Day) + EpochJulianDay).year();
    if (m_last < m_years.size() && m_years[m_last].year == year)
        return m_years[m_last];
    for (size_t i = 0; i < m_years.size(); ++i)
        if (m_years[i].year == year) {
            m_last = i;
            return m_years[i];
        }
    m_years.push_back(build(year));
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
