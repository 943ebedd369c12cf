#include "report/expr/ValueRules.h"

#include "platform/Currency.h"
#include "platform/Error.h"
#include "report/ReportLimits.h"
#include "report/expr/DateFormat.h"
#include "report/expr/NumberFormat.h"

#include <QMetaType>
#include <cmath>
#include <limits>

namespace qrx::report {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

[[noreturn]] void conversionError(const QVariant& v, const char* target) {
    throw Error(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                    .arg(typeName(v), QLatin1String(target)));
}

} // namespace

bool isNullValue(const QVariant& v) {
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

bool isIntegerValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatValue(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || Currency::holds(v);
}

bool isNumberValue(const QVariant& v) {
    return isIntegerValue(v) || isFloatValue(v);
}

bool isTextValue(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

bool isDateTimeValue(const QVariant& v) {
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QTime || v.typeId() == QMetaType::QDateTime;
}

double dateTimeToDayNumber(const QVariant& v) {
    QDate date = kDayZero;
    QTime time(0, 0);
    if (v.typeId() == QMetaType::QDate) {
        date = v.toDate();
    } else if (v.typeId() == QMetaType::QTime) {
        time = v.toTime();
    } else {
        const QDateTime dt = v.toDateTime();
        date = dt.date();
        time = dt.time();
    }
    const double days = double(kDayZero.daysTo(date));
    const double fraction = double(time.msecsSinceStartOfDay()) / kMsPerDay;
    // Before day zero the fraction still counts forward from midnight (the platform's convention).
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime dayNumberToDateTime(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        throw Error(QStringLiteral("Invalid date-time value: %1").arg(floatToText(days)));
    const double whole = std::trunc(days);
    const qint64 ms = qint64(std::llround(std::fabs(days - whole) * kMsPerDay));
    QDateTime dt(kDayZero.addDays(qint64(whole)), QTime(0, 0));
    return dt.addMSecs(ms);
}

QDateTime toDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(kDayZero, v.toTime());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (isNumberValue(v))
        return dayNumberToDateTime(v.toDouble());
    if (isTextValue(v)) {
        const QString text = v.toString().trimmed();
        for (const auto& pattern : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                    QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                    QStringLiteral("yyyy-MM-dd")}) {
            const QDateTime dt = QDateTime::fromString(text, pattern);
            if (dt.isValid())
                return dt;
        }
        const QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        if (t.isValid())
            return QDateTime(kDayZero, t);
    }
    conversionError(v, "Date");
}

bool parseNumber(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : t) {
        // Only plain decimal notation: no "inf", "nan" or hex.
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return false;
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    *value = d;
    return true;
}

bool parseInteger(const QString& text, qint64* value) {
    QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

double toDouble(const QVariant& v) {
    if (isNumberValue(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1.0 : 0.0;
    if (isDateTimeValue(v))
        return dateTimeToDayNumber(v);
    if (isTextValue(v)) {
        double d = 0;
        if (parseNumber(v.toString(), &d))
            return d;
    }
    conversionError(v, "Double");
}

qint64 bankersRound(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2233720368547758e18)
        throw Error(QStringLiteral("Invalid floating point operation"));
    return qint64(std::nearbyint(x)); // the default rounding mode is to nearest, ties to even
}

qint64 toInteger(const QVariant& v) {
    if (isIntegerValue(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    if (isFloatValue(v))
        return bankersRound(v.toDouble());
    if (isTextValue(v)) {
        qint64 i = 0;
        if (parseInteger(v.toString(), &i))
            return i;
        double d = 0;
        if (parseNumber(v.toString(), &d))
            return bankersRound(d);
    }
    if (isDateTimeValue(v))
        return bankersRound(dateTimeToDayNumber(v));
    conversionError(v, "Int64");
}

bool toBoolean(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumberValue(v))
        return v.toDouble() != 0.0;
    if (isNullValue(v))
        return false;
    if (isTextValue(v)) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (parseNumber(t, &d))
            return d != 0.0;
    }
    conversionError(v, "Boolean");
}

QString floatToText(double x) {
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (x == 0.0)
        return QStringLiteral("0");
    return GeneralNumberText(x, 15);
}

QString toText(const QVariant& v) {
    if (isNullValue(v))
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isIntegerValue(v))
        return v.toString();
    if (Currency::holds(v))
        return v.value<Currency>().toText(); // every digit, as the platform prints a Currency
    if (isFloatValue(v))
        return floatToText(v.toDouble());
    if (v.typeId() == QMetaType::QDate)
        return DateToText(QDateTime(v.toDate(), QTime(0, 0)));
    if (v.typeId() == QMetaType::QTime)
        return TimeToText(QDateTime(kDayZero, v.toTime()));
    if (v.typeId() == QMetaType::QDateTime)
        return DateTimeToText(v.toDateTime());
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    if (v.typeId() == QMetaType::QVariantList)
        conversionError(v, "String");
    return v.toString();
}

// Text that reads as a number takes part in arithmetic as that number (the variant rules).
bool numberFromValue(const QVariant& v, QVariant* number) {
    if (isNumberValue(v)) {
        *number = v;
        return true;
    }
    if (v.typeId() == QMetaType::Bool) {
        *number = qint64(v.toBool() ? -1 : 0);
        return true;
    }
    if (isTextValue(v)) {
        qint64 i = 0;
        if (parseInteger(v.toString(), &i) && !v.toString().trimmed().startsWith(u'$')) {
            *number = i;
            return true;
        }
        double d = 0;
        if (parseNumber(v.toString(), &d)) {
            *number = d;
            return true;
        }
    }
    return false;
}

// -1, 0, 1; nulls sort first and equal each other.
int compareValues(const QVariant& a, const QVariant& b) {
    const bool nullA = isNullValue(a);
    const bool nullB = isNullValue(b);
    if (nullA || nullB)
        return nullA && nullB ? 0 : (nullA ? -1 : 1);
    auto sign = [](double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); };
    if (isDateTimeValue(a) || isDateTimeValue(b))
        return sign(toDouble(a) - toDouble(b));
    if (a.typeId() == QMetaType::Bool && b.typeId() == QMetaType::Bool)
        return int(a.toBool()) - int(b.toBool());
    if (isTextValue(a) && isTextValue(b)) {
        const int c = a.toString().compare(b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    QVariant x;
    QVariant y;
    if (numberFromValue(a, &x) && numberFromValue(b, &y)) {
        if (isIntegerValue(x) && isIntegerValue(y)) {
            const qint64 i = x.toLongLong();
            const qint64 j = y.toLongLong();
            return i < j ? -1 : (i > j ? 1 : 0);
        }
        return sign(x.toDouble() - y.toDouble());
    }
    if (isTextValue(a) || isTextValue(b)) {
        const int c = toText(a).compare(toText(b), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    throw Error(QStringLiteral("Type mismatch: %1 and %2 for \"=\"").arg(typeName(a), typeName(b)));
}

QString typeName(const QVariant& v) {
    if (isNullValue(v))
        return QStringLiteral("Null");
    if (v.typeId() == QMetaType::Bool)
        return QStringLiteral("Boolean");
    if (isIntegerValue(v))
        return QStringLiteral("Int64");
    if (Currency::holds(v))
        return QStringLiteral("Currency");
    if (isFloatValue(v))
        return QStringLiteral("Double");
    if (isTextValue(v))
        return QStringLiteral("String");
    if (isDateTimeValue(v))
        return QStringLiteral("Date");
    if (v.typeId() == QMetaType::QVariantList)
        return QStringLiteral("Array");
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("Blob");
    return QString::fromLatin1(v.typeName());
}

void checkTextLength(qint64 length) {
    if (length > limits::MaxTextLength)
        throw limits::LimitReached{
            QStringLiteral("an expression makes a text of more than %1 characters").arg(limits::MaxTextLength)};
}

} // namespace qrx::report
