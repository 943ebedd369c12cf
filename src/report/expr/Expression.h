#pragma once

// Memo expressions: PascalScript-style expressions inside a memo's [..] brackets, evaluated against the
// running report through ExprContext. Parse once per memo, evaluate per row. The template's script is never run.

#include "report/expr/DisplayFormat.h"
#include "report/expr/ExprContext.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace qrx::report {

// A parsed expression. Cheap to copy (the syntax tree is shared and immutable); thread-compatible.
class Expression {
public:
    Expression() = default; // empty: evaluates to null

    // Raises qrx::Error("... at position n", 1-based) on bad syntax.
    static Expression parse(const QString& text);

    // Raises qrx::Error for an unknown name, data set, field or function, a type mismatch or a division by zero.
    QVariant evaluate(ExprContext& context) const;

    bool isEmpty() const { return m_root == nullptr; }
    const QString& text() const { return m_text; }

    // The aggregate calls in the expression, outermost first (nested aggregates inside an argument follow).
    const std::vector<AggregateCall>& aggregateCalls() const { return m_aggregates; }

private:
    QString m_text;
    std::shared_ptr<const detail::Node> m_root;
    std::vector<AggregateCall> m_aggregates;
};

// Bounds the work of one report preparation on this thread. While a budget lives, every expression term
// evaluated on the thread and every step the engine charges is taken from it; past its end evaluation raises
// qrx::Error and spent() tells the engine to stop. Budgets nest (the inner one counts).
class WorkBudget {
public:
    explicit WorkBudget(qint64 steps);
    ~WorkBudget();
    WorkBudget(const WorkBudget&) = delete;
    WorkBudget& operator=(const WorkBudget&) = delete;

    void charge(qint64 steps);
    bool spent() const { return m_left < 0; }
    static void chargeCurrent(); // one step from this thread's budget, when there is one

private:
    WorkBudget* m_outer;
    qint64 m_left;
};

// A memo text split once into literal runs and bracketed expressions (each with its inline format such as
// "#n%2.2f", "#d yyyy-mm-dd", "#b No,Yes"). Nested brackets are allowed; an unclosed bracket stays literal.
class MemoText {
public:
    MemoText() = default;
    explicit MemoText(const QString& text, const QString& openDelimiter = QStringLiteral("["),
                      const QString& closeDelimiter = QStringLiteral("]"));

    // Every expression replaced by its formatted value. The format of expression i is its inline format, else
    // formats[i] when given, else fallback. A bad expression (syntax or evaluation) puts a readable error text in
    // its place and appends that text to errors; expand() itself never raises.
    QString expand(ExprContext& context, const DisplayFormat& fallback = {}, QStringList* errors = nullptr) const;
    QString expand(ExprContext& context, const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback,
                   QStringList* errors) const;

    bool hasExpressions() const;
    std::vector<AggregateCall> aggregateCalls() const; // of every expression that parsed
    QStringList parseErrors() const;                   // syntax errors found when the text was split

private:
    struct Segment {
        QString literal; // text run (when !isExpression)
        bool isExpression = false;
        QString source; // the expression text as written
        Expression expression;
        bool hasInlineFormat = false;
        DisplayFormat inlineFormat;
        QString parseError; // non-empty: the expression did not parse
    };
    std::vector<Segment> m_segments;
};

// One-shot form of MemoText(text, open, close).expand(context, {}, errors).
QString ExpandMemoText(const QString& text, ExprContext& context, const QString& openDelimiter = QStringLiteral("["),
                       const QString& closeDelimiter = QStringLiteral("]"), QStringList* errors = nullptr);

// A value as a memo shows it under a display format. Null gives "", and so does a numeric zero with hideZeros.
// A value the format cannot take (text under a numeric format, say) falls back to ValueToText; a malformed
// Format specifier raises qrx::Error.
QString FormatDisplayValue(const QVariant& value, const DisplayFormat& format);

// The plain text of a value: numbers as FloatToStr/IntToStr, dates "yyyy-mm-dd", times "hh:mm:ss",
// a date-time with a zero time as its date alone, booleans "True"/"False", null "".
QString ValueToText(const QVariant& value);

// Accumulates one aggregate call's argument values for the engine (SUM/COUNT/MIN/MAX/AVG; nulls are skipped
// except by COUNT). Empty: SUM and COUNT give 0, MIN/MAX/AVG give null.
class Aggregator {
public:
    explicit Aggregator(AggregateFunction function = AggregateFunction::Sum) : m_function(function) {}
    void add(const QVariant& value); // raises qrx::Error for a value SUM/AVG cannot add
    void reset();
    QVariant value() const;
    AggregateFunction function() const { return m_function; }

private:
    AggregateFunction m_function;
    qint64 m_count = 0;
    qint64 m_valueCount = 0;
    QVariant m_sum;
    QVariant m_extreme;
};

} // namespace qrx::report
