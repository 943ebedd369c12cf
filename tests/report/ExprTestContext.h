#pragma once

// A small expression context for tests: data sets as name → field → value, variables, aggregate values by
// call id, one user function ("Twice") and a fixed clock. Names compare case-insensitively.

#include "platform/Error.h"
#include "report/expr/Expression.h"

#include <QHash>
#include <map>

namespace qrx::report::test {

class ExprTestContext : public ExprContext {
public:
    QHash<QString, QHash<QString, QVariant>> dataSets; // keys in lower case
    QHash<QString, QVariant> variables;                // keys in lower case
    std::map<quint64, QVariant> aggregates;
    QStringList fieldReads; // "dataset.field" of every read, in order
    QDateTime fixedNow = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));

    void setField(const QString& dataSet, const QString& field, const QVariant& value) {
        dataSets[dataSet.toLower()][field.toLower()] = value;
    }

    QVariant fieldValue(const QString& dataSet, const QString& field) override {
        fieldReads << dataSet + u'.' + field;
        const auto ds = dataSets.constFind(dataSet.toLower());
        if (ds == dataSets.constEnd())
            throw Error(QStringLiteral("Unknown data set \"%1\"").arg(dataSet));
        const auto f = ds->constFind(field.toLower());
        if (f == ds->constEnd())
            throw Error(QStringLiteral("Unknown field \"%1\" in \"%2\"").arg(field, dataSet));
        return *f;
    }

    std::optional<QVariant> variable(const QString& name) override {
        const auto it = variables.constFind(name.toLower());
        if (it == variables.constEnd())
            return std::nullopt;
        return *it;
    }

    QVariant aggregateValue(const AggregateCall& call) override {
        const auto it = aggregates.find(call.id());
        if (it == aggregates.end())
            throw Error(QStringLiteral("No value for aggregate %1").arg(call.id()));
        return it->second;
    }

    std::optional<QVariant> userFunction(const QString& name, const QVariantList& arguments) override {
        if (name.compare(QLatin1String("Twice"), Qt::CaseInsensitive) == 0 && arguments.size() == 1)
            return arguments.at(0).toDouble() * 2;
        return std::nullopt;
    }

    QDateTime now() const override { return fixedNow; }
};

} // namespace qrx::report::test
