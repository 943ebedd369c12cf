#include "report/expr/NumberFormat.h"

#include "platform/Currency.h"
#include "platform/Error.h"
#include "report/ReportLimits.h"
#include "report/expr/ValueRules.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qrx::report {

namespace {

// A non-negative decimal number as digits around a point: value = 0.digits × 10^intDigits.
struct DecimalDigits {
    QString digits; // no leading zeros; empty for zero
    int intDigits = 0;
};

// The shortest decimal form that reads back as the same double: what a person typing the value meant.
DecimalDigits shortestDigits(double value) {
    DecimalDigits d;
    value = std::fabs(value);
    if (value == 0.0 || !std::isfinite(value))
        return d;
    const QString e = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype ePos = e.indexOf(u'e');
    d.digits = e.left(ePos);
    d.digits.remove(u'.');
    d.intDigits = e.mid(ePos + 1).toInt() + 1;
    while (d.digits.endsWith(u'0'))
        d.digits.chop(1);
    return d;
}

// A signed number as exact digits; a double that is not finite is carried as it is.
struct Decimal {
    DecimalDigits digits;
    bool negative = false;
    double special = 0; // infinity or NaN, else 0
    bool isSpecial() const { return special != 0 || std::isnan(special); }
};

Decimal decimalOf(double value) {
    Decimal d{shortestDigits(value), value < 0, 0};
    if (!std::isfinite(value))
        d.special = value;
    return d;
}

// Integer digits "12300" with `pointShift` of them after the point.
DecimalDigits integerDigits(const QString& magnitude, int pointShift) {
    DecimalDigits d;
    if (magnitude == QLatin1String("0"))
        return d;
    d.digits = magnitude;
    d.intDigits = int(magnitude.size()) - pointShift;
    while (d.digits.endsWith(u'0'))
        d.digits.chop(1);
    return d;
}

// Integers of every width and Currency keep every digit; other values go through a double.
Decimal decimalOf(const QVariant& value) {
    if (Currency::holds(value)) {
        const qint64 units = value.value<Currency>().units();
        const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
        return {integerDigits(QString::number(magnitude), 4), units < 0, 0};
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt)
        return {integerDigits(QString::number(value.toULongLong()), 0), false, 0};
    if (isIntegerValue(value)) {
        const qint64 n = value.toLongLong();
        const quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
        return {integerDigits(QString::number(magnitude), 0), n < 0, 0};
    }
    return decimalOf(toDouble(value));
}

Decimal absolute(Decimal d) {
    d.negative = false;
    d.special = std::fabs(d.special);
    return d;
}

struct Rounded {
    QString integer;  // no leading zeros; empty when the integer part is zero
    QString fraction; // exactly `decimals` digits
    bool isZero() const {
        return integer.isEmpty() && std::all_of(fraction.begin(), fraction.end(), [](QChar c) { return c == u'0'; });
    }
};

// Rounds half away from zero to `decimals` places.
Rounded roundDigits(const DecimalDigits& d, int decimals) {
    QString integer;
    QString fraction;
    if (d.digits.isEmpty()) {
        // zero
    } else if (d.intDigits <= 0) {
        fraction = QString(-d.intDigits, u'0') + d.digits;
    } else if (d.intDigits >= d.digits.size()) {
        integer = d.digits + QString(d.intDigits - d.digits.size(), u'0');
    } else {
        integer = d.digits.left(d.intDigits);
        fraction = d.digits.mid(d.intDigits);
    }
    bool roundUp = false;
    if (fraction.size() > decimals) {
        roundUp = fraction.at(decimals) >= u'5';
        fraction.truncate(decimals);
    }
    fraction += QString(decimals - fraction.size(), u'0');
    if (roundUp) {
        QString all = integer + fraction;
        int i = int(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all.at(i) == u'9') {
                all[i] = u'0';
            } else {
                all[i] = QChar(all.at(i).unicode() + 1);
                break;
            }
        }
        if (i < 0)
            all.prepend(u'1');
        integer = all.left(all.size() - decimals);
        fraction = all.right(decimals);
    }
    qsizetype lead = 0;
    while (lead < integer.size() && integer.at(lead) == u'0')
        ++lead;
    integer.remove(0, lead);
    return {integer, fraction};
}

QString groupThousands(const QString& integer, const QString& separator) {
    QString out;
    const qsizetype n = integer.size();
    for (qsizetype i = 0; i < n; ++i) {
        out += integer.at(i);
        const qsizetype fromRight = n - 1 - i;
        if (fromRight > 0 && fromRight % 3 == 0)
            out += separator;
    }
    return out;
}

// Scientific digits: `intPlaces` integer digits, `decimals` fraction digits and the power of ten.
Rounded scientificDigits(DecimalDigits d, int intPlaces, int decimals, int* exponent) {
    intPlaces = std::max(intPlaces, 1);
    if (d.digits.isEmpty()) {
        *exponent = 0;
        return {QString(), QString(decimals, u'0')};
    }
    *exponent = d.intDigits - intPlaces;
    d.intDigits = intPlaces;
    Rounded r = roundDigits(d, decimals);
    if (r.integer.size() > intPlaces) { // 9.99 rounded up to 10.0: shift one place
        r.fraction = QString(r.integer.mid(intPlaces) + r.fraction).left(decimals);
        r.integer = r.integer.left(intPlaces);
        ++*exponent;
    }
    return r;
}

QString generalText(const Decimal& value, int precision) {
    if (value.isSpecial())
        return floatToText(value.special);
    if (value.digits.digits.isEmpty())
        return floatToText(0);
    precision = std::clamp(precision, 1, 18);
    int exponent = 0;
    Rounded r = scientificDigits(value.digits, 1, precision - 1, &exponent);
    QString digits = r.integer.isEmpty() ? QStringLiteral("0") : r.integer;
    digits += r.fraction;
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    QString out;
    if (exponent < -4 || exponent >= precision) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        out = digits + QString(exponent + 1 - digits.size(), u'0');
    } else {
        out = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return value.negative ? QLatin1Char('-') + out : out;
}

// Splits at ";" outside quotes.
QStringList splitSections(const QString& mask) {
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

QString formatSection(const QString& section, const Decimal& value, bool withSign, const NumberSeparators& sep) {
    enum class T { Digit, Point, Literal, Exponent };
    struct Token {
        T type;
        bool zero = false;     // "0" rather than "#"
        bool fraction = false; // after the decimal point
        QString text;          // literal text; exponent: "+" or "-"
        int exponentDigits = 0;
    };
    std::vector<Token> tokens;
    bool seenPoint = false;
    bool thousands = false;
    bool scientific = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = section.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            tokens.push_back({T::Literal, false, false, section.mid(i + 1, stop - i - 1)});
            i = stop;
        } else if (c == u'0' || c == u'#') {
            tokens.push_back({T::Digit, c == u'0', seenPoint, {}});
        } else if (c == u'.') {
            if (!seenPoint && !scientific) {
                seenPoint = true;
                tokens.push_back({T::Point, false, false, {}});
            }
        } else if (c == u',') {
            if (!seenPoint)
                thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < section.size() &&
                   (section.at(i + 1) == u'+' || section.at(i + 1) == u'-') && !scientific) {
            scientific = true;
            Token t{T::Exponent, false, false, QString(section.at(i + 1))};
            t.text.prepend(c);
            i += 2;
            while (i < section.size() && section.at(i) == u'0') {
                ++t.exponentDigits;
                ++i;
            }
            --i;
            tokens.push_back(t);
        } else {
            tokens.push_back({T::Literal, false, false, QString(c)});
        }
    }

    int intPlaces = 0;
    int firstIntZero = -1;
    int fracMin = 0;
    int fracMax = 0;
    for (const Token& t : tokens) {
        if (t.type != T::Digit)
            continue;
        if (!t.fraction) {
            if (t.zero && firstIntZero < 0)
                firstIntZero = intPlaces;
            ++intPlaces;
        } else {
            ++fracMax;
            if (t.zero)
                fracMin = fracMax;
        }
    }
    if (intPlaces == 0 && fracMax == 0 && !scientific) {
        QString out;
        for (const Token& t : tokens)
            out += t.text;
        return out;
    }

    Rounded r;
    int exponent = 0;
    if (scientific)
        r = scientificDigits(value.digits, intPlaces, fracMax, &exponent);
    else
        r = roundDigits(value.digits, fracMax);
    const bool negative = withSign && value.negative && !r.isZero();
    QString fraction = r.fraction;
    while (fraction.size() > fracMin && fraction.endsWith(u'0'))
        fraction.chop(1);
    QString integer = r.integer;
    const int minInt = firstIntZero < 0 ? 0 : intPlaces - firstIntZero;
    if (integer.size() < minInt)
        integer = QString(minInt - integer.size(), u'0') + integer;

    QString out;
    if (negative)
        out += QLatin1Char('-');
    const qsizetype n = integer.size();
    int intIndex = 0;
    int fracIndex = 0;
    auto emitDigit = [&](qsizetype pos) { // pos counted from the right, 0 = units
        out += integer.at(n - 1 - pos);
        if (thousands && pos > 0 && pos % 3 == 0)
            out += sep.thousand;
    };
    for (const Token& t : tokens) {
        switch (t.type) {
        case T::Literal:
            out += t.text;
            break;
        case T::Point:
            if (!fraction.isEmpty())
                out += sep.decimal;
            break;
        case T::Digit:
            if (!t.fraction) {
                const qsizetype pos = intPlaces - 1 - intIndex;
                if (intIndex == 0) {
                    for (qsizetype p = n - 1; p > pos; --p)
                        emitDigit(p);
                }
                if (pos < n)
                    emitDigit(pos);
                ++intIndex;
            } else {
                if (fracIndex < fraction.size())
                    out += fraction.at(fracIndex);
                ++fracIndex;
            }
            break;
        case T::Exponent: {
            QString digits = QString::number(std::abs(exponent));
            if (digits.size() < t.exponentDigits)
                digits.prepend(QString(t.exponentDigits - digits.size(), u'0'));
            out += t.text.at(0);
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (t.text.at(1) == u'+')
                out += QLatin1Char('+');
            out += digits;
            break;
        }
        }
    }
    return out;
}

[[noreturn]] void formatError(const QString& format) {
    throw Error(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

QString fixedText(const Decimal& value, int decimals, bool thousands, const NumberSeparators& separators) {
    if (value.isSpecial())
        return floatToText(value.special);
    const Rounded r = roundDigits(value.digits, decimals);
    QString integer = r.integer.isEmpty() ? QStringLiteral("0") : r.integer;
    if (thousands)
        integer = groupThousands(integer, separators.thousand);
    QString out = (value.negative && !r.isZero()) ? QLatin1Char('-') + integer : integer;
    if (decimals > 0)
        out += separators.decimal + r.fraction;
    return out;
}

QString formatFloat(const QString& mask, const Decimal& value, const NumberSeparators& separators) {
    if (mask.isEmpty() || value.isSpecial())
        return value.isSpecial() ? floatToText(value.special) : generalText(value, 15);
    const QStringList sections = splitSections(mask);
    const bool zero = value.digits.digits.isEmpty();
    if (zero && sections.size() >= 3 && !sections.at(2).isEmpty())
        return formatSection(sections.at(2), value, false, separators);
    if (value.negative && !zero && sections.size() >= 2 && !sections.at(1).isEmpty())
        return formatSection(sections.at(1), value, false, separators);
    return formatSection(sections.at(0), value, true, separators);
}

} // namespace

QString FormatFloat(const QString& mask, double value, const NumberSeparators& separators) {
    return formatFloat(mask, decimalOf(value), separators);
}

QString FormatFloat(const QString& mask, const QVariant& value, const NumberSeparators& separators) {
    return formatFloat(mask, decimalOf(value), separators);
}

QString FormatText(const QString& format, const QVariantList& arguments, const NumberSeparators& separators) {
    QString out;
    int nextArg = 0;
    qsizetype i = 0;
    const qsizetype len = format.size();
    auto takeArgument = [&]() -> const QVariant& {
        if (nextArg < 0 || nextArg >= arguments.size())
            formatError(format);
        return arguments.at(nextArg++);
    };
    // Widths and precisions are bounded before any text is made for them: "%2000000000d" would ask for gigabytes.
    auto readNumber = [&](int* number, int bound, const char* what) -> bool {
        qint64 n = 0;
        if (i < len && format.at(i) == u'*') {
            n = toInteger(takeArgument());
            ++i;
        } else {
            const qsizetype start = i;
            while (i < len && format.at(i).isDigit()) {
                n = std::min<qint64>(n * 10 + format.at(i).digitValue(), qint64(bound) + 1);
                ++i;
            }
            if (i == start)
                return false;
        }
        if (n > bound)
            throw limits::LimitReached{QStringLiteral("the format \"%1\" asks for a %2 of more than %3")
                                           .arg(format.left(40), QLatin1String(what))
                                           .arg(bound)};
        *number = int(std::max<qint64>(n, -1));
        return true;
    };
    while (i < len) {
        const QChar c = format.at(i++);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i < len && format.at(i) == u'%') {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // "%1:s" picks the argument by index (digits only: a "*" here is a width).
        qsizetype digitsEnd = i;
        while (digitsEnd < len && format.at(digitsEnd).isDigit())
            ++digitsEnd;
        if (digitsEnd > i && digitsEnd < len && format.at(digitsEnd) == u':') {
            nextArg = format.mid(i, digitsEnd - i).toInt();
            i = digitsEnd + 1;
        }
        bool left = false;
        if (i < len && format.at(i) == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        readNumber(&width, limits::MaxFormatWidth, "width");
        int precision = -1;
        if (i < len && format.at(i) == u'.') {
            ++i;
            precision = 0;
            readNumber(&precision, limits::MaxFormatPrecision, "precision");
        }
        if (i >= len)
            formatError(format);
        const QChar type = format.at(i++).toLower();
        const QVariant& arg = takeArgument();
        QString text;
        switch (type.unicode()) {
        case u'd':
        case u'u':
        case u'x': {
            if (!isIntegerValue(arg) && arg.typeId() != QMetaType::Bool)
                formatError(format);
            if (arg.typeId() == QMetaType::ULongLong && arg.toULongLong() > quint64(INT64_MAX)) {
                text = type == u'x' ? QString::number(arg.toULongLong(), 16).toUpper()
                                    : QString::number(arg.toULongLong());
                if (precision > text.size())
                    text.prepend(QString(precision - text.size(), u'0'));
                break;
            }
            const qint64 v = toInteger(arg);
            if (type == u'x') {
                const quint64 bits = (v >= INT32_MIN && v <= INT32_MAX) ? quint64(quint32(qint32(v))) : quint64(v);
                text = QString::number(bits, 16).toUpper();
            } else if (type == u'u' && v < 0) {
                text = QString::number(quint64(quint32(qint32(v))));
            } else {
                text = QString::number(v < 0 ? -v : v);
            }
            if (precision > text.size())
                text.prepend(QString(precision - text.size(), u'0'));
            if (v < 0 && type == u'd')
                text.prepend(QLatin1Char('-'));
            break;
        }
        case u'f':
        case u'n':
        case u'm':
        case u'e':
        case u'g': {
            if (!isNumberValue(arg))
                formatError(format);
            const Decimal v = decimalOf(arg);
            const int decimals = precision < 0 ? 2 : precision;
            if (type == u'f') {
                text = fixedText(v, decimals, false, separators);
            } else if (type == u'n') {
                text = fixedText(v, decimals, true, separators);
            } else if (type == u'm') {
                const QString amount = fixedText(absolute(v), decimals, true, separators);
                text = (v.negative && amount != fixedText(Decimal{}, decimals, true, separators))
                           ? QStringLiteral("¥-") + amount
                           : QStringLiteral("¥") + amount;
            } else if (type == u'e') {
                const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
                int exponent = 0;
                const Rounded r = scientificDigits(v.digits, 1, digits - 1, &exponent);
                text = (r.integer.isEmpty() ? QStringLiteral("0") : r.integer);
                if (digits > 1)
                    text += separators.decimal + r.fraction;
                QString e = QString::number(std::abs(exponent));
                e.prepend(QString(std::max<qsizetype>(0, 3 - e.size()), u'0'));
                text += (exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + e;
                if (v.negative)
                    text.prepend(QLatin1Char('-'));
            } else {
                text = generalText(v, precision < 0 ? 15 : precision);
                if (separators.decimal != QLatin1String("."))
                    text.replace(QLatin1Char('.'), separators.decimal);
            }
            break;
        }
        case u's':
            text = toText(arg);
            if (precision >= 0)
                text.truncate(precision);
            break;
        default:
            formatError(format);
        }
        if (width > text.size()) {
            const QString pad(width - text.size(), u' ');
            text = left ? text + pad : pad + text;
        }
        checkTextLength(qint64(out.size()) + text.size());
        out += text;
    }
    return out;
}

QString GeneralNumberText(double value, int precision) {
    if (value == 0.0 || !std::isfinite(value))
        return floatToText(value);
    return generalText(decimalOf(value), precision);
}

} // namespace qrx::report
