#include "platform/Error.h"
#include "report/expr/DateFormat.h"
#include "report/expr/Expression.h"
#include "report/expr/NumberFormat.h"
#include "report/expr/ValueRules.h"

#include <cmath>

namespace qrx::report {

namespace {

bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'#';
}

// Splits "expr #n%2.2f" into the expression and its inline format: a "#" outside quotes that does not end a
// name (Page#) and is followed by n, d or b.
bool splitInlineFormat(const QString& source, QString* expression, DisplayFormat* format) {
    QChar quote;
    for (qsizetype i = 0; i + 1 < source.size(); ++i) {
        const QChar c = source.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (c != u'#' || i == 0 || isIdentChar(source.at(i - 1)) || source.at(i - 1) == u'\'')
            continue;
        const QChar kind = source.at(i + 1).toLower();
        if (kind != u'n' && kind != u'd' && kind != u'b')
            continue;
        *expression = source.left(i).trimmed();
        QString str = source.mid(i + 2);
        while (!str.isEmpty() && str.at(0).isSpace())
            str.remove(0, 1);
        DisplayFormat f;
        f.kind = kind == u'n' ? DisplayFormat::Kind::fkNumeric
                              : (kind == u'd' ? DisplayFormat::Kind::fkDateTime : DisplayFormat::Kind::fkBoolean);
        if (f.kind == DisplayFormat::Kind::fkNumeric && str.startsWith(u'%') && str.contains(u',')) {
            // "%2,2n": the comma between width and precision names the decimal separator.
            str.replace(u',', u'.');
            f.decimalSeparator = QStringLiteral(",");
        }
        f.formatStr = str;
        *format = f;
        return true;
    }
    return false;
}

NumberSeparators separatorsOf(const DisplayFormat& format) {
    NumberSeparators s;
    if (!format.decimalSeparator.isEmpty())
        s.decimal = format.decimalSeparator;
    if (!format.thousandSeparator.isEmpty())
        s.thousand = format.thousandSeparator;
    else if (s.decimal == QLatin1String(","))
        s.thousand = QStringLiteral(".");
    return s;
}

// The conversion letter of the first % specifier, or a null QChar.
QChar formatType(const QString& format) {
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != u'%')
            continue;
        if (i + 1 < format.size() && format.at(i + 1) == u'%') {
            ++i;
            continue;
        }
        for (qsizetype j = i + 1; j < format.size(); ++j) {
            if (format.at(j).isLetter())
                return format.at(j).toLower();
        }
    }
    return QChar();
}

QString formatNumeric(const QVariant& value, const DisplayFormat& format) {
    QVariant number;
    if (isDateTimeValue(value))
        number = dateTimeToDayNumber(value);
    else if (!numberFromValue(value, &number) || value.typeId() == QMetaType::Bool)
        return ValueToText(value);
    const QString& str = format.formatStr;
    const NumberSeparators sep = separatorsOf(format);
    if (str.isEmpty())
        return ValueToText(value);
    if (str.contains(u'#') || str.startsWith(u'0') || str.startsWith(u','))
        return FormatFloat(str, number, sep);
    const QChar type = formatType(str);
    if (type == u'd' || type == u'u' || type == u'x')
        return FormatText(str, {isIntegerValue(number) ? number : QVariant(toInteger(number))}, sep);
    if (type == u's')
        return FormatText(str, {ValueToText(value)}, sep);
    return FormatText(str, {number}, sep);
}

} // namespace

QString ValueToText(const QVariant& value) {
    return toText(value);
}

QString FormatDisplayValue(const QVariant& value, const DisplayFormat& format) {
    if (isNullValue(value))
        return QString();
    if (format.hideZeros && isNumberValue(value) && value.toDouble() == 0.0)
        return QString();
    switch (format.kind) {
    case DisplayFormat::Kind::fkText:
        return ValueToText(value);
    case DisplayFormat::Kind::fkNumeric:
        return formatNumeric(value, format);
    case DisplayFormat::Kind::fkDateTime:
        if (isDateTimeValue(value) || isNumberValue(value) || isTextValue(value)) {
            try {
                return FormatDateTime(format.formatStr, toDateTime(value));
            } catch (const Error&) {
                return ValueToText(value); // text that is no date prints as it is
            }
        }
        return ValueToText(value);
    case DisplayFormat::Kind::fkBoolean: {
        const QStringList parts = format.formatStr.split(u',');
        if (parts.size() < 2)
            return ValueToText(value);
        try {
            return toBoolean(value) ? parts.at(1) : parts.at(0);
        } catch (const Error&) {
            return ValueToText(value);
        }
    }
    }
    return ValueToText(value);
}

MemoText::MemoText(const QString& text, const QString& openDelimiter, const QString& closeDelimiter) {
    const QString open = openDelimiter.isEmpty() ? QStringLiteral("[") : openDelimiter;
    const QString close = closeDelimiter.isEmpty() ? QStringLiteral("]") : closeDelimiter;
    QString literal;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype pos, const QString& what) { return QStringView(text).mid(pos).startsWith(what); };
    while (i < n) {
        if (!at(i, open)) {
            literal += text.at(i++);
            continue;
        }
        // Find the matching close: brackets nest; quotes inside the expression hide brackets.
        int depth = 1;
        qsizetype j = i + open.size();
        QChar quote;
        while (j < n) {
            const QChar c = text.at(j);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++j;
            } else if (c == u'\'' || c == u'"') {
                quote = c;
                ++j;
            } else if (at(j, close)) {
                if (--depth == 0)
                    break;
                j += close.size();
            } else if (at(j, open)) {
                ++depth;
                j += open.size();
            } else {
                ++j;
            }
        }
        if (depth != 0) { // unclosed: the rest stays literal text
            literal += text.mid(i);
            break;
        }
        const QString source = text.mid(i + open.size(), j - i - open.size());
        if (!literal.isEmpty()) {
            Segment s;
            s.literal = literal;
            m_segments.push_back(std::move(s));
            literal.clear();
        }
        Segment s;
        s.isExpression = true;
        s.source = source;
        QString expressionText = source;
        s.hasInlineFormat = splitInlineFormat(source, &expressionText, &s.inlineFormat);
        if (expressionText.trimmed().isEmpty()) {
            s.parseError = QStringLiteral("Empty expression");
        } else {
            try {
                s.expression = Expression::parse(expressionText);
            } catch (const Error& e) {
                s.parseError = e.message();
            }
        }
        m_segments.push_back(std::move(s));
        i = j + close.size();
    }
    if (!literal.isEmpty()) {
        Segment s;
        s.literal = literal;
        m_segments.push_back(std::move(s));
    }
}

QString MemoText::expand(ExprContext& context, const DisplayFormat& fallback, QStringList* errors) const {
    return expand(context, {}, fallback, errors);
}

QString MemoText::expand(ExprContext& context, const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback,
                         QStringList* errors) const {
    QString out;
    qint64 made = 0; // characters the expressions made
    size_t index = 0;
    for (const Segment& s : m_segments) {
        if (!s.isExpression) {
            out += s.literal; // as long as the template made it
            continue;
        }
        const DisplayFormat& format =
            s.hasInlineFormat ? s.inlineFormat : (index < formats.size() ? formats[index] : fallback);
        ++index;
        QString message = s.parseError;
        if (message.isEmpty()) {
            try {
                const QString value = FormatDisplayValue(s.expression.evaluate(context), format);
                made += value.size();
                checkTextLength(made);
                out += value;
                continue;
            } catch (const std::exception& e) {
                message = exceptionMessage(std::current_exception());
                if (message.isEmpty())
                    message = QString::fromUtf8(e.what());
            }
        }
        const QString text = QStringLiteral("Error in expression \"%1\": %2").arg(s.source, message);
        out += text;
        if (errors)
            errors->append(text);
    }
    return out;
}

bool MemoText::hasExpressions() const {
    return std::any_of(m_segments.begin(), m_segments.end(), [](const Segment& s) { return s.isExpression; });
}

std::vector<AggregateCall> MemoText::aggregateCalls() const {
    std::vector<AggregateCall> calls;
    for (const Segment& s : m_segments) {
        const auto& more = s.expression.aggregateCalls();
        calls.insert(calls.end(), more.begin(), more.end());
    }
    return calls;
}

QStringList MemoText::parseErrors() const {
    QStringList list;
    for (const Segment& s : m_segments) {
        if (!s.parseError.isEmpty())
            list << QStringLiteral("Error in expression \"%1\": %2").arg(s.source, s.parseError);
    }
    return list;
}

QString ExpandMemoText(const QString& text, ExprContext& context, const QString& openDelimiter,
                       const QString& closeDelimiter, QStringList* errors) {
    return MemoText(text, openDelimiter, closeDelimiter).expand(context, DisplayFormat{}, errors);
}

void Aggregator::reset() {
    m_count = 0;
    m_valueCount = 0;
    m_sum = QVariant();
    m_extreme = QVariant();
}

void Aggregator::add(const QVariant& value) {
    ++m_count;
    if (m_function == AggregateFunction::Count || isNullValue(value))
        return;
    ++m_valueCount;
    switch (m_function) {
    case AggregateFunction::Sum:
    case AggregateFunction::Avg: {
        QVariant number;
        if (!numberFromValue(value, &number)) {
            if (!isDateTimeValue(value))
                throw Error(
                    QStringLiteral("Could not convert variant of type (%1) into type (Double)").arg(typeName(value)));
            number = dateTimeToDayNumber(value);
        }
        if (!m_sum.isValid()) {
            m_sum = number;
        } else if (isIntegerValue(m_sum) && isIntegerValue(number)) {
            qint64 r = 0;
            if (__builtin_add_overflow(m_sum.toLongLong(), number.toLongLong(), &r))
                m_sum = m_sum.toDouble() + number.toDouble();
            else
                m_sum = r;
        } else {
            m_sum = m_sum.toDouble() + number.toDouble();
        }
        break;
    }
    case AggregateFunction::Min:
        if (!m_extreme.isValid() || compareValues(value, m_extreme) < 0)
            m_extreme = value;
        break;
    case AggregateFunction::Max:
        if (!m_extreme.isValid() || compareValues(value, m_extreme) > 0)
            m_extreme = value;
        break;
    case AggregateFunction::Count:
        break;
    }
}

QVariant Aggregator::value() const {
    switch (m_function) {
    case AggregateFunction::Count:
        return m_count;
    case AggregateFunction::Sum:
        return m_sum.isValid() ? m_sum : QVariant(qint64(0));
    case AggregateFunction::Avg:
        return m_valueCount > 0 ? QVariant(m_sum.toDouble() / double(m_valueCount)) : QVariant();
    case AggregateFunction::Min:
    case AggregateFunction::Max:
        return m_extreme;
    }
    return QVariant();
}

} // namespace qrx::report
