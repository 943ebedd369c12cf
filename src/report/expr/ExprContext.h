#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

namespace qrx::report {

class ExprContext;

namespace detail {
struct Node;
}

enum class AggregateFunction { Sum, Count, Min, Max, Avg };

// One SUM/COUNT/MIN/MAX/AVG call found in an expression. The engine accumulates evaluateArgument() once per
// data row of the named band and answers ExprContext::aggregateValue(call) with the result, keyed by id().
class AggregateCall {
public:
    AggregateCall(quint64 id, AggregateFunction function, std::shared_ptr<const detail::Node> argument,
                  QString bandName, int flags);

    quint64 id() const { return m_id; } // unique in the process; copies of one parsed expression share it
    AggregateFunction function() const { return m_function; }
    bool hasArgument() const { return m_argument != nullptr; } // COUNT has none
    const QString& bandName() const { return m_bandName; }     // empty when the call names no band
    int flags() const { return m_flags; }                      // 1 = include invisible bands, 2 = running total
    bool countsInvisibleBands() const { return (m_flags & 1) != 0; }
    bool isRunningTotal() const { return (m_flags & 2) != 0; }

    // The argument's value for the context's current row (null for COUNT). Raises qrx::Error like evaluate().
    QVariant evaluateArgument(ExprContext& context) const;

private:
    quint64 m_id;
    AggregateFunction m_function;
    std::shared_ptr<const detail::Node> m_argument;
    QString m_bandName;
    int m_flags;
};

// What an expression reads from the running report. The engine implements it; names are passed as written
// in the template and are compared case-insensitively by the implementation.
class ExprContext {
public:
    virtual ~ExprContext() = default;

    // DataSet."Field" in the data set's current row: a null QVariant for NULL (convert nulls here when the
    // report asks for it). Raises qrx::Error for an unknown data set or field.
    virtual QVariant fieldValue(const QString& dataSet, const QString& field) = 0;

    // <Var>, "Var" or a bare name: the report's variables (their values already evaluated) and the system
    // variables the engine keeps: Page, Page#, TotalPages, TotalPages#, Line, Line#, CopyName#.
    // std::nullopt when the name is unknown. Date, Time and Now are answered by the expression itself from now().
    virtual std::optional<QVariant> variable(const QString& name) = 0;

    // The current value of an aggregate call (see AggregateCall).
    virtual QVariant aggregateValue(const AggregateCall& call) = 0;

    // A function that is not built in (the report functions): its value, or std::nullopt when the name is
    // unknown. Arguments are already evaluated. May raise qrx::Error.
    virtual std::optional<QVariant> userFunction(const QString& name, const QVariantList& arguments) {
        Q_UNUSED(name);
        Q_UNUSED(arguments);
        return std::nullopt;
    }

    // The report's start time, for Date, Time and Now (the same on every page).
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

} // namespace qrx::report
