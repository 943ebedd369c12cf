#include "platform/Currency.h"

#include <algorithm>
#include <limits>
#include <string>

namespace qrx {

namespace {

constexpr int Scale = 4;

void registerConversions() {
    static const bool done = [] {
        QMetaType::registerConverter<Currency, double>(&Currency::toDouble);
        QMetaType::registerConverter<Currency, QString>(&Currency::toText);
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

std::optional<Currency> Currency::fromText(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    const bool negative = i < n && text[i] == '-';
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::string digits; // the mantissa's digits without the point
    long long point = -1;
    for (; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits += text[i];
        else if (text[i] == '.' && point < 0)
            point = (long long)digits.size();
        else
            break;
    }
    if (digits.empty())
        return std::nullopt;
    if (point < 0)
        point = (long long)digits.size();
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < n && text[i] == '-';
        if (i < n && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (i >= n)
            return std::nullopt;
        long long exponent = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000LL);
        point += negativeExponent ? -exponent : exponent;
    }
    if (i != n)
        return std::nullopt;
    // The whole ten-thousandths are the digits up to four places after the point; the next one rounds.
    const long long end = point + Scale;
    const unsigned __int128 limit = (unsigned __int128)std::numeric_limits<qint64>::max() + (negative ? 1 : 0);
    unsigned __int128 units = 0;
    for (long long k = 0; k < end; ++k) {
        units = units * 10 + unsigned(k < (long long)digits.size() ? digits[size_t(k)] - '0' : 0);
        if (units > limit)
            return std::nullopt;
    }
    if (end >= 0 && end < (long long)digits.size()) {
        const int next = digits[size_t(end)] - '0';
        const bool more = digits.find_first_not_of('0', size_t(end) + 1) != std::string::npos;
        if (next > 5 || (next == 5 && (more || (units & 1) != 0)))
            ++units;
        if (units > limit)
            return std::nullopt;
    }
    return Currency(negative ? qint64(-(__int128)units) : qint64(units));
}

QString Currency::toText() const {
    const bool negative = m_units < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString out = QString::number(magnitude / 10000);
    quint64 fraction = magnitude % 10000;
    if (fraction != 0) {
        QString decimals = QString::number(fraction).rightJustified(Scale, u'0');
        while (decimals.endsWith(u'0'))
            decimals.chop(1);
        out += QLatin1Char('.') + decimals;
    }
    return negative ? QLatin1Char('-') + out : out;
}

QVariant Currency::toVariant() const {
    registerConversions();
    return QVariant::fromValue(*this);
}

bool Currency::holds(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<Currency>();
}

} // namespace qrx
