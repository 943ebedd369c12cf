#include "platform/LocalTimeOffsets.h"
#include "ZoneGuard.h"

#include <QDate>

#include <gtest/gtest.h>

#include <ctime>

using namespace qrx;

namespace {

constexpr qint64 EpochJulianDay = 2440588;

int cOffset(qint64 utc) {
    const time_t t = time_t(utc);
    tm parts{};
    localtime_r(&t, &parts);
    return int(parts.tm_gmtoff);
}

} // namespace

// The table agrees with the C library's own conversion at every half hour and at every change of offset, in zones
// with listed changes, closing rules, week-long and half-hour daylight-saving time, negative daylight-saving time,
// rule texts instead of a file, and a zone the C library does not know: each wall time names an instant that shows
// it, the first such instant when a change repeats it, and one that a change skips keeps the offset before it.
TEST(LocalTimeOffsets, AgreeWithTheCLibraryInEveryKindOfZone) {
    const char* zones[] = {"Europe/Berlin",
                           "America/Noronha", // one week of daylight-saving time in October 2000
                           "Africa/Casablanca",
                           "Australia/Lord_Howe", // half an hour
                           "Antarctica/Troll",
                           "Europe/Dublin", // negative daylight-saving time in the file
                           "Asia/Shanghai",          ":Europe/Berlin", "/usr/share/zoneinfo/America/New_York",
                           "EST5EDT,M3.2.0,M11.1.0", "CST-8",          "",
                           "Nowhere/Zone",           nullptr}; // TZ unset: /etc/localtime
    const int years[] = {1900, 1986, 2000, 2012, 2024, 2037, 2040, 2100};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone ? zone : "(TZ unset)");
        const test::ZoneGuard guard(zone);
        LocalTimeOffsets offsets;
        int changes = 0;
        for (const int year : years) {
            SCOPED_TRACE(year);
            const qint64 from = (QDate(year, 1, 1).toJulianDay() - EpochJulianDay) * 86400 + 86400;
            const qint64 to = (QDate(year + 1, 1, 1).toJulianDay() - EpochJulianDay) * 86400 - 86400;
            const auto check = [&](qint64 utc) {
                const qint64 wall = utc + cOffset(utc);
                const int got = offsets.offsetAt(wall);
                ASSERT_EQ(cOffset(wall - got), got) << "wall " << wall;
                ASSERT_LE(wall - got, utc) << "wall " << wall; // the first instant that shows it
            };
            int before = cOffset(from);
            for (qint64 utc = from; utc < to; utc += 1800) {
                check(utc);
                const int now = cOffset(utc);
                if (now == before)
                    continue;
                // The change's first second, its neighbours, and the first wall time a forward change skips.
                qint64 lo = utc - 1800, hi = utc;
                while (hi - lo > 1)
                    (cOffset(lo + (hi - lo) / 2) == before ? lo : hi) = lo + (hi - lo) / 2;
                check(hi - 1);
                check(hi);
                if (now > before) {
                    EXPECT_EQ(offsets.offsetAt(hi + before), before) << "skipped wall time at " << hi;
                }
                before = now;
                ++changes;
            }
        }
        if (zone && (QByteArray(zone).contains("Berlin") || QByteArray(zone).contains("EST5EDT"))) {
            EXPECT_GT(changes, 8);
        }
    }
}
