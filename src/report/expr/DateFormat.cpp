#include "report/expr/DateFormat.h"

namespace qrx::report {

namespace {

const char16_t* const kShortDayNames[] = {u"周日", u"周一", u"周二", u"周三", u"周四", u"周五", u"周六"};
const char16_t* const kLongDayNames[] = {u"星期日", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};
const char16_t* const kShortMonthNames[] = {u"1月", u"2月", u"3月", u"4月",  u"5月",  u"6月",
                                            u"7月", u"8月", u"9月", u"10月", u"11月", u"12月"};
const char16_t* const kLongMonthNames[] = {u"一月", u"二月", u"三月", u"四月", u"五月",   u"六月",
                                           u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};

const QString kShortDate = QStringLiteral("yyyy-mm-dd");
const QString kLongTime = QStringLiteral("hh:nn:ss");

QString pad(int value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

bool startsWithCi(const QString& s, qsizetype at, QLatin1String what) {
    return s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// True when an am/pm marker follows (the hour then counts 1 to 12).
bool hasAmPmAfter(const QString& p, qsizetype from) {
    QChar quote;
    for (qsizetype i = from; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (startsWithCi(p, i, QLatin1String("am/pm")) || startsWithCi(p, i, QLatin1String("a/p")) ||
                   startsWithCi(p, i, QLatin1String("ampm"))) {
            return true;
        }
    }
    return false;
}

void appendFormatted(QString& out, const QString& p, const QDateTime& value, int depth) {
    const QDate date = value.date();
    const QTime time = value.time();
    bool afterHour = false;
    qsizetype i = 0;
    const qsizetype n = p.size();
    auto runOf = [&](QChar c) {
        qsizetype k = i;
        while (k < n && p.at(k).toLower() == c)
            ++k;
        return int(k - i);
    };
    while (i < n) {
        const QChar c = p.at(i);
        const QChar lower = c.toLower();
        if (c == u'\'' || c == u'"') {
            const qsizetype end = p.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += p.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (startsWithCi(p, i, QLatin1String("am/pm"))) {
            const bool upper = p.at(i).isUpper();
            const QString s = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += upper ? s.toUpper() : s;
            i += 5;
            continue;
        }
        if (startsWithCi(p, i, QLatin1String("a/p"))) {
            const bool upper = p.at(i).isUpper();
            const QString s = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += upper ? s.toUpper() : s;
            i += 3;
            continue;
        }
        if (startsWithCi(p, i, QLatin1String("ampm"))) {
            out += time.hour() < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
            i += 4;
            continue;
        }
        switch (lower.unicode()) {
        case u'c':
            if (depth < 2) {
                appendFormatted(out, kShortDate, value, depth + 1);
                if (time.msecsSinceStartOfDay() != 0) {
                    out += QLatin1Char(' ');
                    appendFormatted(out, kLongTime, value, depth + 1);
                }
            }
            i += 1;
            break;
        case u'd': {
            const int count = runOf(lower);
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += pad(date.day(), 2);
            else if (count == 3)
                out += QString::fromUtf16(kShortDayNames[date.dayOfWeek() % 7]);
            else if (count == 4)
                out += QString::fromUtf16(kLongDayNames[date.dayOfWeek() % 7]);
            else if (depth < 2)
                appendFormatted(out, kShortDate, value, depth + 1); // short and long date are the same here
            i += std::min(count, 6);
            break;
        }
        case u'm': {
            const int count = runOf(lower);
            if (afterHour && count <= 2) {
                out += count == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            } else if (count == 1) {
                out += QString::number(date.month());
            } else if (count == 2) {
                out += pad(date.month(), 2);
            } else if (count == 3) {
                out += QString::fromUtf16(kShortMonthNames[date.month() - 1]);
            } else {
                out += QString::fromUtf16(kLongMonthNames[date.month() - 1]);
            }
            afterHour = false;
            i += std::min(count, 4);
            break;
        }
        case u'y': {
            const int count = runOf(lower);
            out += count <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            i += count;
            break;
        }
        case u'h': {
            const int count = runOf(lower);
            int hour = time.hour();
            if (hasAmPmAfter(p, i)) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += count == 1 ? QString::number(hour) : pad(hour, 2);
            afterHour = true;
            i += std::min(count, 2);
            continue;
        }
        case u'n': {
            const int count = runOf(lower);
            out += count == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            i += std::min(count, 2);
            break;
        }
        case u's': {
            const int count = runOf(lower);
            out += count == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            i += std::min(count, 2);
            break;
        }
        case u'z': {
            const int count = runOf(lower);
            out += count < 3 ? QString::number(time.msec()) : pad(time.msec(), 3);
            i += std::min(count, 3);
            break;
        }
        case u't': {
            const int count = runOf(lower);
            if (depth < 2)
                appendFormatted(out, count == 1 ? QStringLiteral("hh:nn") : kLongTime, value, depth + 1);
            i += std::min(count, 2);
            break;
        }
        case u'/':
            out += QLatin1Char('-');
            ++i;
            break;
        case u':':
            out += QLatin1Char(':');
            ++i;
            break;
        default:
            out += c;
            ++i;
            break;
        }
        // An "m" right after an hour (with only separators between) means minutes; anything else ends that.
        if (lower != u'm' && lower != u':' && lower != u' ')
            afterHour = false;
    }
}

} // namespace

QString FormatDateTime(const QString& pattern, const QDateTime& value) {
    QString out;
    appendFormatted(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, 0);
    return out;
}

QString DateToText(const QDateTime& value) {
    return FormatDateTime(kShortDate, value);
}

QString TimeToText(const QDateTime& value) {
    return FormatDateTime(kLongTime, value);
}

QString DateTimeToText(const QDateTime& value) {
    return FormatDateTime(QStringLiteral("c"), value);
}

} // namespace qrx::report
