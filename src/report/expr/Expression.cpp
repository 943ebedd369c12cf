#include "report/expr/Expression.h"

#include "platform/Error.h"
#include "platform/QuotedText.h"
#include "report/ReportLimits.h"
#include "report/expr/DateFormat.h"
#include "report/expr/NumberFormat.h"
#include "report/expr/ValueRules.h"

#include <QHash>
#include <atomic>
#include <cmath>

namespace qrx::report {

namespace detail {

enum class NodeKind { Literal, Field, Variable, Unary, Binary, Call, Aggregate, Array };

enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Eq, Ne, Lt, Gt, Le, Ge, Neg, Not, Plus };

enum class Builtin {
    None,
    IIF,
    FormatFloat,
    FormatDateTime,
    Format,
    Copy,
    Length,
    Pos,
    Trim,
    UpperCase,
    LowerCase,
    IntToStr,
    FloatToStr,
    StrToInt,
    StrToFloat,
    DateToStr,
    TimeToStr,
    DateTimeToStr,
    Date,
    Time,
    Now,
    Round,
    Trunc,
    Int,
    Frac,
    Abs,
};

struct Node {
    NodeKind kind = NodeKind::Literal;
    int position = 0; // 1-based, for messages
    QVariant value;   // literal
    QString name;     // variable, function or data set name
    QString field;    // field name
    Op op = Op::Add;
    std::vector<Op> ops; // Binary: a chain of one precedence level, ops[i] joins children[i] and children[i + 1]
    Builtin builtin = Builtin::None;
    std::vector<std::shared_ptr<const Node>> children;
    std::optional<AggregateCall> aggregate;
};

} // namespace detail

using detail::Builtin;
using detail::Node;
using detail::NodeKind;
using detail::Op;
using NodePtr = std::shared_ptr<const Node>;

namespace {

std::atomic<quint64> g_nextAggregateId{1};
thread_local WorkBudget* t_budget = nullptr;

struct BuiltinInfo {
    Builtin id;
    int minArgs;
    int maxArgs;
};

const QHash<QString, BuiltinInfo>& builtins() {
    static const QHash<QString, BuiltinInfo> table = {
        {QStringLiteral("IIF"), {Builtin::IIF, 3, 3}},
        {QStringLiteral("FORMATFLOAT"), {Builtin::FormatFloat, 2, 2}},
        {QStringLiteral("FORMATDATETIME"), {Builtin::FormatDateTime, 2, 2}},
        {QStringLiteral("FORMAT"), {Builtin::Format, 2, 2}},
        {QStringLiteral("COPY"), {Builtin::Copy, 3, 3}},
        {QStringLiteral("LENGTH"), {Builtin::Length, 1, 1}},
        {QStringLiteral("POS"), {Builtin::Pos, 2, 2}},
        {QStringLiteral("TRIM"), {Builtin::Trim, 1, 1}},
        {QStringLiteral("UPPERCASE"), {Builtin::UpperCase, 1, 1}},
        {QStringLiteral("LOWERCASE"), {Builtin::LowerCase, 1, 1}},
        {QStringLiteral("INTTOSTR"), {Builtin::IntToStr, 1, 1}},
        {QStringLiteral("FLOATTOSTR"), {Builtin::FloatToStr, 1, 1}},
        {QStringLiteral("STRTOINT"), {Builtin::StrToInt, 1, 1}},
        {QStringLiteral("STRTOFLOAT"), {Builtin::StrToFloat, 1, 1}},
        {QStringLiteral("DATETOSTR"), {Builtin::DateToStr, 1, 1}},
        {QStringLiteral("TIMETOSTR"), {Builtin::TimeToStr, 1, 1}},
        {QStringLiteral("DATETIMETOSTR"), {Builtin::DateTimeToStr, 1, 1}},
        {QStringLiteral("DATE"), {Builtin::Date, 0, 0}},
        {QStringLiteral("TIME"), {Builtin::Time, 0, 0}},
        {QStringLiteral("NOW"), {Builtin::Now, 0, 0}},
        {QStringLiteral("ROUND"), {Builtin::Round, 1, 1}},
        {QStringLiteral("TRUNC"), {Builtin::Trunc, 1, 1}},
        {QStringLiteral("INT"), {Builtin::Int, 1, 1}},
        {QStringLiteral("FRAC"), {Builtin::Frac, 1, 1}},
        {QStringLiteral("ABS"), {Builtin::Abs, 1, 1}},
    };
    return table;
}

std::optional<AggregateFunction> aggregateFunction(const QString& upperName) {
    if (upperName == QLatin1String("SUM"))
        return AggregateFunction::Sum;
    if (upperName == QLatin1String("COUNT"))
        return AggregateFunction::Count;
    if (upperName == QLatin1String("MIN"))
        return AggregateFunction::Min;
    if (upperName == QLatin1String("MAX"))
        return AggregateFunction::Max;
    if (upperName == QLatin1String("AVG"))
        return AggregateFunction::Avg;
    return std::nullopt;
}

bool isWordKeyword(const QString& upper) {
    static const QStringList words = {QStringLiteral("AND"), QStringLiteral("OR"),  QStringLiteral("XOR"),
                                      QStringLiteral("NOT"), QStringLiteral("DIV"), QStringLiteral("MOD")};
    return words.contains(upper);
}

bool isIdentStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// ---------------------------------------------------------------------------------------------------------
// Parser: Pascal precedence (not/unary minus, then * / div mod and, then + - or xor, then comparisons).

class Parser {
public:
    Parser(const QString& text, std::vector<AggregateCall>& aggregates) : m_s(text), m_aggregates(aggregates) {}

    NodePtr parseAll() {
        skipBlanks();
        if (atEnd())
            fail(QStringLiteral("Empty expression"));
        NodePtr root = parseComparison();
        skipBlanks();
        if (!atEnd())
            fail(QStringLiteral("Unexpected \"%1\"").arg(m_s.mid(m_i, 12)));
        return root;
    }

private:
    [[noreturn]] void fail(const QString& message, qsizetype at = -1) const {
        const qsizetype pos = (at < 0 ? m_i : at) + 1;
        throw Error(QStringLiteral("%1 at position %2").arg(message).arg(pos));
    }

    bool atEnd() const { return m_i >= m_s.size(); }
    QChar peek(qsizetype ahead = 0) const { return m_i + ahead < m_s.size() ? m_s.at(m_i + ahead) : QChar(); }
    void skipBlanks() {
        while (!atEnd() && (m_s.at(m_i).isSpace() || m_s.at(m_i) < u' '))
            ++m_i;
    }

    // A word operator (and, or, ...) at the cursor, not followed by an identifier character.
    bool takeWord(QLatin1String word) {
        skipBlanks();
        if (m_s.mid(m_i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = m_i + word.size();
        if (end < m_s.size() && (isIdentChar(m_s.at(end)) || m_s.at(end) == u'#'))
            return false;
        m_i = end;
        return true;
    }

    bool takeSymbol(QLatin1String symbol) {
        skipBlanks();
        if (m_s.mid(m_i, symbol.size()) != symbol)
            return false;
        m_i += symbol.size();
        return true;
    }

    // Operators of one precedence level join left to right in one node: a long chain must not become a tree as
    // deep as it is long, which evaluating and freeing would walk one stack frame per term.
    class Chain {
    public:
        explicit Chain(NodePtr first) : m_first(std::move(first)) {}
        void add(Op op, NodePtr operand, int position) {
            if (!m_node) {
                m_node = std::make_shared<Node>();
                m_node->kind = NodeKind::Binary;
                m_node->position = position;
                m_node->children.push_back(std::move(m_first));
            }
            m_node->ops.push_back(op);
            m_node->children.push_back(std::move(operand));
        }
        NodePtr result() { return m_node ? NodePtr(std::move(m_node)) : std::move(m_first); }

    private:
        NodePtr m_first;
        std::shared_ptr<Node> m_node;
    };

    NodePtr parseComparison() {
        Chain chain(parseSimple());
        for (;;) {
            skipBlanks();
            const int pos = int(m_i) + 1;
            Op op;
            if (takeSymbol(QLatin1String("<>")))
                op = Op::Ne;
            else if (takeSymbol(QLatin1String("<=")))
                op = Op::Le;
            else if (takeSymbol(QLatin1String(">=")))
                op = Op::Ge;
            else if (takeSymbol(QLatin1String("=")))
                op = Op::Eq;
            else if (takeSymbol(QLatin1String("<")))
                op = Op::Lt;
            else if (takeSymbol(QLatin1String(">")))
                op = Op::Gt;
            else
                return chain.result();
            chain.add(op, parseSimple(), pos);
        }
    }

    NodePtr parseSimple() {
        Chain chain(parseTerm());
        for (;;) {
            skipBlanks();
            const int pos = int(m_i) + 1;
            Op op;
            if (takeSymbol(QLatin1String("+")))
                op = Op::Add;
            else if (takeSymbol(QLatin1String("-")))
                op = Op::Sub;
            else if (takeWord(QLatin1String("or")))
                op = Op::Or;
            else if (takeWord(QLatin1String("xor")))
                op = Op::Xor;
            else
                return chain.result();
            chain.add(op, parseTerm(), pos);
        }
    }

    NodePtr parseTerm() {
        Chain chain(parseFactor());
        for (;;) {
            skipBlanks();
            const int pos = int(m_i) + 1;
            Op op;
            if (takeSymbol(QLatin1String("*")))
                op = Op::Mul;
            else if (takeSymbol(QLatin1String("/")))
                op = Op::Div;
            else if (takeWord(QLatin1String("div")))
                op = Op::IntDiv;
            else if (takeWord(QLatin1String("mod")))
                op = Op::Mod;
            else if (takeWord(QLatin1String("and")))
                op = Op::And;
            else
                return chain.result();
            chain.add(op, parseFactor(), pos);
        }
    }

    NodePtr parseFactor() {
        skipBlanks();
        const int pos = int(m_i) + 1;
        Op op;
        if (takeWord(QLatin1String("not")))
            op = Op::Not;
        else if (takeSymbol(QLatin1String("-")))
            op = Op::Neg;
        else if (takeSymbol(QLatin1String("+")))
            op = Op::Plus;
        else
            return parsePrimary();
        if (++m_depth > limits::MaxExpressionDepth)
            fail(QStringLiteral("Expression too deeply nested"));
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::Unary;
        n->op = op;
        n->position = pos;
        n->children = {parseFactor()};
        --m_depth;
        return n;
    }

    NodePtr literal(QVariant value, int position) {
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::Literal;
        n->value = std::move(value);
        n->position = position;
        return n;
    }

    NodePtr variable(QString name, int position) {
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::Variable;
        n->name = std::move(name);
        n->position = position;
        return n;
    }

    NodePtr fieldRef(QString dataSet, QString field, int position) {
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::Field;
        n->name = std::move(dataSet);
        n->field = std::move(field);
        n->position = position;
        return n;
    }

    // Reads "..." at the cursor ("" inside stands for one quote).
    QString readQuoted(QChar quote) {
        const qsizetype start = m_i;
        ++m_i;
        QString out;
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("Unterminated text"), start);
            const QChar c = m_s.at(m_i++);
            if (c == quote) {
                if (peek() == quote) {
                    out += quote;
                    ++m_i;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }

    // <DataSet."Field">, <Var>, <"Var">: everything up to the closing ">" outside quotes.
    NodePtr parseAngleReference() {
        const qsizetype start = m_i;
        const int pos = int(start) + 1;
        ++m_i;
        QString content;
        QChar quote;
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("Missing \">\""), start);
            const QChar c = m_s.at(m_i++);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
            content += c;
        }
        return referenceFromText(content.trimmed(), pos, start);
    }

    NodePtr referenceFromText(const QString& content, int pos, qsizetype start) {
        const qsizetype split = content.indexOf(QLatin1String(".\""));
        if (split > 0) {
            const QString dataSet = content.left(split).trimmed();
            QString field = content.mid(split + 2);
            if (!field.endsWith(u'"'))
                fail(QStringLiteral("Bad field reference <%1>").arg(content), start);
            field.chop(1);
            field.replace(QLatin1String("\"\""), QLatin1String("\""));
            return fieldRef(dataSet, field, pos);
        }
        QString name = content;
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        if (name.trimmed().isEmpty())
            fail(QStringLiteral("Empty reference <>"), start);
        return variable(name.trimmed(), pos);
    }

    // A data set name (letters, digits, "_", blanks) right before ."Field", or -1. Stops at the first operator
    // word, so that a long "a or b or ..." is not scanned again from every name.
    qsizetype dataSetNameEnd() const {
        qsizetype j = m_i;
        bool anyWord = false;
        while (j < m_s.size()) {
            if (m_s.at(j) == u' ') {
                ++j;
                continue;
            }
            if (!isIdentChar(m_s.at(j)))
                break;
            const qsizetype wordStart = j;
            while (j < m_s.size() && isIdentChar(m_s.at(j)))
                ++j;
            if (isWordKeyword(m_s.mid(wordStart, j - wordStart).toUpper()))
                return -1;
            anyWord = true;
        }
        if (!anyWord || m_s.mid(j, 2) != QLatin1String(".\""))
            return -1;
        return j;
    }

    NodePtr parseNumber() {
        const qsizetype start = m_i;
        const int pos = int(start) + 1;
        if (peek() == u'$') {
            ++m_i;
            while (!atEnd() && isxdigit(m_s.at(m_i).toLatin1()) && m_s.at(m_i).unicode() < 128)
                ++m_i;
            bool ok = false;
            const qint64 v = m_s.mid(start + 1, m_i - start - 1).toLongLong(&ok, 16);
            if (!ok)
                fail(QStringLiteral("Bad hexadecimal number"), start);
            return literal(v, pos);
        }
        while (!atEnd() && m_s.at(m_i).isDigit() && m_s.at(m_i).unicode() < 128)
            ++m_i;
        bool isFloat = false;
        if (peek() == u'.' && peek(1).isDigit()) {
            isFloat = true;
            ++m_i;
            while (!atEnd() && m_s.at(m_i).isDigit() && m_s.at(m_i).unicode() < 128)
                ++m_i;
        }
        if ((peek() == u'e' || peek() == u'E') &&
            (peek(1).isDigit() || ((peek(1) == u'+' || peek(1) == u'-') && peek(2).isDigit()))) {
            isFloat = true;
            m_i += 2;
            while (!atEnd() && m_s.at(m_i).isDigit() && m_s.at(m_i).unicode() < 128)
                ++m_i;
        }
        const QString text = m_s.mid(start, m_i - start);
        if (!isFloat) {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            if (ok)
                return literal(v, pos);
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("Bad number \"%1\"").arg(text), start);
        return literal(d, pos);
    }

    // 'text', #13, and runs of them joined ('a'#13#10'b').
    NodePtr parseTextLiteral() {
        const int pos = int(m_i) + 1;
        QString out;
        while (!atEnd()) {
            if (peek() == u'\'') {
                out += readQuoted(u'\'');
            } else if (peek() == u'#' && peek(1).isDigit()) {
                const qsizetype start = ++m_i;
                while (!atEnd() && m_s.at(m_i).isDigit())
                    ++m_i;
                const int code = m_s.mid(start, m_i - start).toInt();
                if (code <= 0 || code > 0xFFFF)
                    fail(QStringLiteral("Bad character code"), start);
                out += QChar(code);
            } else {
                break;
            }
        }
        return literal(out, pos);
    }

    std::vector<NodePtr> parseArguments(QChar close) {
        std::vector<NodePtr> args;
        skipBlanks();
        if (peek() == close) {
            ++m_i;
            return args;
        }
        for (;;) {
            args.push_back(parseComparison());
            skipBlanks();
            if (peek() == close) {
                ++m_i;
                return args;
            }
            if (peek() != u',')
                fail(QStringLiteral("Expected \",\" or \"%1\"").arg(close));
            ++m_i;
        }
    }

    NodePtr parseAggregate(AggregateFunction function, const QString& name, int pos) {
        // SUM(expr[, band[, flags]]) ; COUNT(band[, flags]) — the band is a name, not a value.
        NodePtr argument;
        QString band;
        int flags = 0;
        skipBlanks();
        auto readBand = [&]() {
            skipBlanks();
            if (peek() == u'\'') {
                band = readQuoted(u'\'');
            } else {
                const qsizetype start = m_i;
                while (!atEnd() && isIdentChar(m_s.at(m_i)))
                    ++m_i;
                band = m_s.mid(start, m_i - start);
                if (band.isEmpty())
                    fail(QStringLiteral("Expected a band name in %1").arg(name), start);
            }
        };
        auto readFlags = [&]() {
            skipBlanks();
            const qsizetype start = m_i;
            while (!atEnd() && m_s.at(m_i).isDigit())
                ++m_i;
            if (start == m_i)
                fail(QStringLiteral("Expected flags in %1").arg(name));
            flags = m_s.mid(start, m_i - start).toInt();
        };
        auto expect = [&](QChar c) {
            skipBlanks();
            if (peek() != c)
                fail(QStringLiteral("Expected \"%1\" in %2").arg(c).arg(name));
            ++m_i;
        };
        skipBlanks();
        if (function == AggregateFunction::Count) {
            if (peek() != u')') {
                readBand();
                skipBlanks();
                if (peek() == u',') {
                    ++m_i;
                    readFlags();
                }
            }
        } else {
            argument = parseComparison();
            skipBlanks();
            if (peek() == u',') {
                ++m_i;
                readBand();
                skipBlanks();
                if (peek() == u',') {
                    ++m_i;
                    readFlags();
                }
            }
        }
        expect(u')');
        AggregateCall call(g_nextAggregateId.fetch_add(1), function, argument, band, flags);
        // Outermost first: this call goes before any nested in its argument, which were added while parsing it.
        m_aggregates.insert(m_aggregates.begin() + qsizetype(m_aggregateMark.back()), call);
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::Aggregate;
        n->position = pos;
        n->name = name;
        n->aggregate = call;
        return n;
    }

    NodePtr parsePrimary() {
        skipBlanks();
        if (atEnd())
            fail(QStringLiteral("Unexpected end of expression"));
        if (++m_depth > limits::MaxExpressionDepth)
            fail(QStringLiteral("Expression too deeply nested"));
        NodePtr result = parsePrimaryInner();
        --m_depth;
        return result;
    }

    NodePtr parsePrimaryInner() {
        const QChar c = peek();
        const int pos = int(m_i) + 1;
        if (c == u'(') {
            ++m_i;
            NodePtr inner = parseComparison();
            skipBlanks();
            if (peek() != u')')
                fail(QStringLiteral("Missing \")\""));
            ++m_i;
            return inner;
        }
        if (c == u'[') {
            ++m_i;
            auto n = std::make_shared<Node>();
            n->kind = NodeKind::Array;
            n->position = pos;
            n->children = parseArguments(u']');
            return n;
        }
        if (c == u'<')
            return parseAngleReference();
        if (c == u'\'' || (c == u'#' && peek(1).isDigit()))
            return parseTextLiteral();
        if (c == u'"') {
            const qsizetype start = m_i;
            const QString name = readQuoted(u'"');
            if (name.trimmed().isEmpty())
                fail(QStringLiteral("Empty variable name"), start);
            return variable(name, pos);
        }
        if ((c.isDigit() && c.unicode() < 128) || c == u'$')
            return parseNumber();
        if (isIdentStart(c)) {
            const qsizetype dsEnd = dataSetNameEnd();
            if (dsEnd > 0) {
                const qsizetype start = m_i;
                const QString dataSet = m_s.mid(m_i, dsEnd - m_i).trimmed();
                m_i = dsEnd + 1; // at the opening quote of the field
                const QString field = readQuoted(u'"');
                if (field.isEmpty())
                    fail(QStringLiteral("Empty field name"), start);
                return fieldRef(dataSet, field, pos);
            }
            const qsizetype start = m_i;
            while (!atEnd() && isIdentChar(m_s.at(m_i)))
                ++m_i;
            if (peek() == u'#')
                ++m_i; // system variables Page#, Line#, TotalPages#
            const QString name = m_s.mid(start, m_i - start);
            const QString upper = name.toUpper();
            if (isWordKeyword(upper))
                fail(QStringLiteral("Unexpected \"%1\"").arg(name), start);
            if (upper == QLatin1String("TRUE"))
                return literal(true, pos);
            if (upper == QLatin1String("FALSE"))
                return literal(false, pos);
            if (upper == QLatin1String("NULL") || upper == QLatin1String("NIL"))
                return literal(QVariant(), pos);
            skipBlanks();
            if (peek() == u'(' && !name.endsWith(u'#')) {
                ++m_i;
                if (const auto aggregate = aggregateFunction(upper)) {
                    m_aggregateMark.push_back(m_aggregates.size());
                    NodePtr n = parseAggregate(*aggregate, name, pos);
                    m_aggregateMark.pop_back();
                    return n;
                }
                auto n = std::make_shared<Node>();
                n->kind = NodeKind::Call;
                n->position = pos;
                n->name = name;
                n->children = parseArguments(u')');
                const auto it = builtins().constFind(upper);
                if (it != builtins().constEnd()) {
                    const int count = int(n->children.size());
                    if (count < it->minArgs || count > it->maxArgs)
                        fail(QStringLiteral("Wrong number of arguments for %1").arg(name), start);
                    n->builtin = it->id;
                }
                return n;
            }
            return variable(name, pos);
        }
        fail(QStringLiteral("Unexpected \"%1\"").arg(c));
    }

    const QString& m_s;
    qsizetype m_i = 0;
    int m_depth = 0;
    std::vector<AggregateCall>& m_aggregates;
    std::vector<size_t> m_aggregateMark;
};

// ---------------------------------------------------------------------------------------------------------
// Evaluation.

[[noreturn]] void typeMismatch(const char* op, const QVariant& a, const QVariant& b) {
    throw Error(QStringLiteral("Type mismatch: %1 and %2 for \"%3\"").arg(typeName(a), typeName(b), QLatin1String(op)));
}

const char* opName(Op op) {
    switch (op) {
    case Op::Add:
        return "+";
    case Op::Sub:
        return "-";
    case Op::Mul:
        return "*";
    case Op::Div:
        return "/";
    case Op::IntDiv:
        return "div";
    case Op::Mod:
        return "mod";
    case Op::And:
        return "and";
    case Op::Or:
        return "or";
    case Op::Xor:
        return "xor";
    case Op::Eq:
        return "=";
    case Op::Ne:
        return "<>";
    case Op::Lt:
        return "<";
    case Op::Gt:
        return ">";
    case Op::Le:
        return "<=";
    case Op::Ge:
        return ">=";
    case Op::Neg:
        return "-";
    case Op::Not:
        return "not";
    case Op::Plus:
        return "+";
    }
    return "?";
}

QVariant arithmetic(Op op, const QVariant& a, const QVariant& b) {
    if (isNullValue(a) || isNullValue(b))
        return QVariant();
    // Date-times: date ± days gives a date-time, date − date gives days.
    if (isDateTimeValue(a) || isDateTimeValue(b)) {
        if (op == Op::Add || op == Op::Sub) {
            const double x = isDateTimeValue(a) ? dateTimeToDayNumber(a) : toDouble(a);
            const double y = isDateTimeValue(b) ? dateTimeToDayNumber(b) : toDouble(b);
            const double r = op == Op::Add ? x + y : x - y;
            if (isDateTimeValue(a) && isDateTimeValue(b) && op == Op::Sub)
                return r;
            return dayNumberToDateTime(r);
        }
        typeMismatch(opName(op), a, b);
    }
    QVariant x;
    QVariant y;
    if (!numberFromValue(a, &x) || !numberFromValue(b, &y))
        typeMismatch(opName(op), a, b);
    const bool ints = isIntegerValue(x) && isIntegerValue(y);
    if (op == Op::IntDiv || op == Op::Mod) {
        const qint64 i = toInteger(x);
        const qint64 j = toInteger(y);
        if (j == 0)
            throw Error(QStringLiteral("Division by zero"));
        if (i == std::numeric_limits<qint64>::min() && j == -1)
            return op == Op::IntDiv ? QVariant(-double(i)) : QVariant(qint64(0));
        return op == Op::IntDiv ? i / j : i % j;
    }
    if (op == Op::Div) {
        const double d = y.toDouble();
        if (d == 0.0)
            throw Error(QStringLiteral("Division by zero"));
        return x.toDouble() / d;
    }
    if (ints) {
        const qint64 i = x.toLongLong();
        const qint64 j = y.toLongLong();
        qint64 r = 0;
        bool overflow = false;
        if (op == Op::Add)
            overflow = __builtin_add_overflow(i, j, &r);
        else if (op == Op::Sub)
            overflow = __builtin_sub_overflow(i, j, &r);
        else
            overflow = __builtin_mul_overflow(i, j, &r);
        if (!overflow)
            return r;
    }
    const double p = x.toDouble();
    const double q = y.toDouble();
    return op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q;
}

// Texts joined by "+": each may already be near the bound, so the sum is checked before it is made.
QString joined(const QString& a, const QString& b) {
    checkTextLength(qint64(a.size()) + b.size());
    return a + b;
}

QVariant add(const QVariant& a, const QVariant& b) {
    const bool textA = isTextValue(a);
    const bool textB = isTextValue(b);
    if (textA && textB)
        return joined(a.toString(), b.toString());
    if ((textA && isNullValue(b)) || (textB && isNullValue(a)))
        return joined(toText(a), toText(b));
    if (textA || textB) {
        // A number and a text: added as numbers when the text reads as one, else joined as texts.
        QVariant x;
        QVariant y;
        if (numberFromValue(a, &x) && numberFromValue(b, &y) && !isDateTimeValue(a) && !isDateTimeValue(b))
            return arithmetic(Op::Add, x, y);
        if (a.typeId() == QMetaType::QVariantList || b.typeId() == QMetaType::QVariantList)
            typeMismatch("+", a, b);
        return joined(toText(a), toText(b));
    }
    return arithmetic(Op::Add, a, b);
}

QString delphiTrim(const QString& s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s.at(start) <= u' ')
        ++start;
    while (end > start && s.at(end - 1) <= u' ')
        --end;
    return s.mid(start, end - start);
}

QString asciiCase(const QString& s, bool upper) {
    QString out = s;
    for (QChar& c : out) {
        if (upper && c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (!upper && c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

QVariant evaluateNode(const Node& node, ExprContext& context);

// A NULL date (an empty date field) prints as an empty text rather than failing the whole memo.
QString dateText(const QVariant& value, QString (*toText)(const QDateTime&)) {
    return isNullValue(value) ? QString() : toText(toDateTime(value));
}

QVariant callBuiltin(const Node& node, ExprContext& context) {
    const auto& args = node.children;
    auto arg = [&](size_t i) { return evaluateNode(*args[i], context); };
    switch (node.builtin) {
    case Builtin::IIF:
        return toBoolean(arg(0)) ? arg(1) : arg(2);
    case Builtin::FormatFloat:
        return FormatFloat(toText(arg(0)), arg(1)); // a Currency or a large integer keeps its digits
    case Builtin::FormatDateTime: {
        const QVariant when = arg(1);
        return isNullValue(when) ? QString() : FormatDateTime(toText(arg(0)), toDateTime(when));
    }
    case Builtin::Format: {
        const QVariant list = arg(1);
        const QVariantList values = list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList{list};
        return FormatText(toText(arg(0)), values);
    }
    case Builtin::Copy: {
        const QString s = toText(arg(0));
        qint64 index = toInteger(arg(1));
        const qint64 count = toInteger(arg(2));
        if (index < 1)
            index = 1;
        if (count <= 0 || index > s.size())
            return QString(QLatin1String(""));
        return s.mid(index - 1, qsizetype(std::min<qint64>(count, s.size())));
    }
    case Builtin::Length: {
        const QVariant v = arg(0);
        if (v.typeId() == QMetaType::QVariantList)
            return qint64(v.toList().size());
        return qint64(toText(v).size());
    }
    case Builtin::Pos:
        return qint64(toText(arg(1)).indexOf(toText(arg(0))) + 1);
    case Builtin::Trim:
        return delphiTrim(toText(arg(0)));
    case Builtin::UpperCase:
        return asciiCase(toText(arg(0)), true);
    case Builtin::LowerCase:
        return asciiCase(toText(arg(0)), false);
    case Builtin::IntToStr:
        return QString::number(toInteger(arg(0)));
    case Builtin::FloatToStr:
        return floatToText(toDouble(arg(0)));
    case Builtin::StrToInt: {
        const QString s = toText(arg(0));
        qint64 v = 0;
        if (!parseInteger(s, &v))
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(QuotedText(s)));
        return v;
    }
    case Builtin::StrToFloat: {
        const QString s = toText(arg(0));
        double v = 0;
        if (!parseNumber(s, &v))
            throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(QuotedText(s)));
        return v;
    }
    case Builtin::DateToStr:
        return dateText(arg(0), DateToText);
    case Builtin::TimeToStr:
        return dateText(arg(0), TimeToText);
    case Builtin::DateTimeToStr:
        return dateText(arg(0), DateTimeToText);
    case Builtin::Date:
        return context.now().date();
    case Builtin::Time:
        return context.now().time();
    case Builtin::Now:
        return context.now();
    case Builtin::Round:
        return bankersRound(toDouble(arg(0)));
    case Builtin::Trunc: {
        const double d = toDouble(arg(0));
        if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18)
            throw Error(QStringLiteral("Invalid floating point operation"));
        return qint64(std::trunc(d));
    }
    case Builtin::Int:
        return std::trunc(toDouble(arg(0)));
    case Builtin::Frac: {
        const double d = toDouble(arg(0));
        return d - std::trunc(d);
    }
    case Builtin::Abs: {
        const QVariant v = arg(0);
        if (isIntegerValue(v) && v.toLongLong() != std::numeric_limits<qint64>::min())
            return qint64(std::llabs(v.toLongLong()));
        if (isNullValue(v))
            return QVariant();
        return std::fabs(toDouble(v));
    }
    case Builtin::None:
        break;
    }
    return QVariant();
}

// One operator of a chain: `a` is the value so far, `right` the next operand (not evaluated when a boolean
// "and"/"or" is decided by `a`).
QVariant binaryStep(Op op, const QVariant& a, const Node& right, ExprContext& context) {
    switch (op) {
    case Op::And:
    case Op::Or:
    case Op::Xor: {
        // Booleans short-circuit; integers combine bit by bit.
        if (a.typeId() == QMetaType::Bool || !isIntegerValue(a)) {
            const bool x = toBoolean(a);
            if (op == Op::And && !x)
                return false;
            if (op == Op::Or && x)
                return true;
            const bool y = toBoolean(evaluateNode(right, context));
            return op == Op::Xor ? x != y : y;
        }
        const QVariant b = evaluateNode(right, context);
        if (!isIntegerValue(b)) {
            const bool x = toBoolean(a);
            const bool y = toBoolean(b);
            return op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y);
        }
        const qint64 i = a.toLongLong();
        const qint64 j = b.toLongLong();
        return op == Op::And ? (i & j) : op == Op::Or ? (i | j) : (i ^ j);
    }
    default:
        break;
    }
    const QVariant b = evaluateNode(right, context);
    switch (op) {
    case Op::Add:
        return add(a, b);
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::IntDiv:
    case Op::Mod:
        return arithmetic(op, a, b);
    case Op::Eq:
        return compareValues(a, b) == 0;
    case Op::Ne:
        return compareValues(a, b) != 0;
    case Op::Lt:
        return compareValues(a, b) < 0;
    case Op::Gt:
        return compareValues(a, b) > 0;
    case Op::Le:
        return compareValues(a, b) <= 0;
    case Op::Ge:
        return compareValues(a, b) >= 0;
    default:
        break;
    }
    return QVariant();
}

QVariant evaluateNode(const Node& node, ExprContext& context) {
    WorkBudget::chargeCurrent();
    switch (node.kind) {
    case NodeKind::Literal:
        return node.value;
    case NodeKind::Field:
        return context.fieldValue(node.name, node.field);
    case NodeKind::Variable: {
        if (auto value = context.variable(node.name))
            return *value;
        const auto it = builtins().constFind(node.name.toUpper());
        if (it != builtins().constEnd() && it->minArgs == 0) {
            Node call;
            call.kind = NodeKind::Call;
            call.builtin = it->id;
            return callBuiltin(call, context);
        }
        if (auto value = context.userFunction(node.name, {}))
            return *value;
        throw Error(QStringLiteral("Unknown variable \"%1\"").arg(node.name));
    }
    case NodeKind::Unary: {
        const QVariant v = evaluateNode(*node.children[0], context);
        if (isNullValue(v))
            return QVariant();
        if (node.op == Op::Not) {
            if (v.typeId() == QMetaType::Bool)
                return !v.toBool();
            if (isIntegerValue(v))
                return ~v.toLongLong();
            return !toBoolean(v);
        }
        QVariant n;
        if (!numberFromValue(v, &n))
            typeMismatch(opName(node.op), v, v);
        if (node.op == Op::Plus)
            return n;
        if (isIntegerValue(n) && n.toLongLong() != std::numeric_limits<qint64>::min())
            return -n.toLongLong();
        return -n.toDouble();
    }
    case NodeKind::Binary: {
        QVariant value = evaluateNode(*node.children[0], context);
        for (size_t i = 0; i < node.ops.size(); ++i)
            value = binaryStep(node.ops[i], value, *node.children[i + 1], context);
        return value;
    }
    case NodeKind::Call: {
        if (node.builtin != Builtin::None)
            return callBuiltin(node, context);
        QVariantList values;
        values.reserve(qsizetype(node.children.size()));
        for (const NodePtr& child : node.children)
            values << evaluateNode(*child, context);
        if (auto value = context.userFunction(node.name, values))
            return *value;
        throw Error(QStringLiteral("Unknown function \"%1\"").arg(node.name));
    }
    case NodeKind::Aggregate:
        return context.aggregateValue(*node.aggregate);
    case NodeKind::Array: {
        QVariantList values;
        for (const NodePtr& child : node.children)
            values << evaluateNode(*child, context);
        return values;
    }
    }
    return QVariant();
}

} // namespace

AggregateCall::AggregateCall(quint64 id, AggregateFunction function, std::shared_ptr<const detail::Node> argument,
                             QString bandName, int flags)
    : m_id(id), m_function(function), m_argument(std::move(argument)), m_bandName(std::move(bandName)), m_flags(flags) {
}

QVariant AggregateCall::evaluateArgument(ExprContext& context) const {
    return m_argument ? evaluateNode(*m_argument, context) : QVariant();
}

Expression Expression::parse(const QString& text) {
    if (text.size() > limits::MaxExpressionLength)
        throw Error(QStringLiteral("Expression too long (more than %1 characters)").arg(limits::MaxExpressionLength));
    Expression e;
    e.m_text = text;
    Parser parser(text, e.m_aggregates);
    e.m_root = parser.parseAll();
    return e;
}

QVariant Expression::evaluate(ExprContext& context) const {
    return m_root ? evaluateNode(*m_root, context) : QVariant();
}

WorkBudget::WorkBudget(qint64 steps) : m_outer(t_budget), m_left(steps) {
    t_budget = this;
}

WorkBudget::~WorkBudget() {
    t_budget = m_outer;
}

void WorkBudget::charge(qint64 steps) {
    m_left -= steps;
}

void WorkBudget::chargeCurrent() {
    if (t_budget && --t_budget->m_left < 0)
        throw Error(QStringLiteral("Work limit reached"));
}

} // namespace qrx::report
