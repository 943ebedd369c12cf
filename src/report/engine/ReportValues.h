#pragma once

// What a template's expressions read while the engine lays it out: data fields, the report's and the system
// variables, aggregates and the registered functions. Each text and expression is parsed once per preparation.

#include "report/engine/ReportEngine.h"
#include "report/expr/Expression.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrx::report {

class Aggregates;
class PrepareRun;
class TfrxComponent;
class TfrxView;

// How a filter or a check box reads a value: "True" or "1" in a text, otherwise the value as a boolean.
bool truthy(const QVariant& v);

class ReportValues final : public ExprContext {
public:
    ReportValues(const ReportTemplate& report, const EngineServices& services, const Aggregates& aggregates,
                 PrepareRun& run, int totalPages, QDateTime start);

    // The system variables Page#, Page, Line# and Line; the layout keeps them current.
    struct Counters {
        int page = 0;
        int pageInSection = 0;
        int line = 0;
        int lineInGroup = 0;
    };
    Counters& counters() { return m_counters; }

    // Whether a text asked for TotalPages (the layout then runs again with the total known).
    bool usedTotalPages() const { return m_usedTotalPages; }
    // The data set a template names; null when unknown.
    TfrxDBDataset* findDataSet(const QString& name) const;

    // ExprContext
    QVariant fieldValue(const QString& dataSet, const QString& field) override;
    std::optional<QVariant> variable(const QString& name) override;
    QVariant aggregateValue(const AggregateCall& call) override;
    std::optional<QVariant> userFunction(const QString& name, const QVariantList& arguments) override;
    QDateTime now() const override { return m_start; }

    // The text of an object split into literal runs and expressions, by object and text: a rich-text object
    // expands each of its expressions on its own.
    const MemoText& memoTextOf(const TfrxComponent* view, const QString& text, const QString& delimiters);
    // The text with its expressions replaced; a bad expression leaves an error text in place and is reported.
    QString expandText(const TfrxComponent* view, const QString& text, const QString& delimiters,
                       const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback);
    // Raises qrx::Error; a syntax error is also reported under the owner's name.
    QVariant evaluate(const TfrxComponent* owner, const QString& expression);
    // The value as text, or an error text in its place (reported).
    QString evaluateToText(const TfrxComponent* owner, const QString& expression);
    // The value of the object's data field; null (reported) when the data set or field is unknown.
    QVariant dataFieldValue(const TfrxView& view);

private:
    const ReportTemplate& m_report;
    const EngineServices& m_services;
    const Aggregates& m_aggregates;
    PrepareRun& m_run;
    int m_totalPages;
    QDateTime m_start;
    bool m_usedTotalPages = false;
    int m_variableDepth = 0;
    Counters m_counters;
    std::map<std::pair<const TfrxComponent*, QString>, MemoText> m_memoTexts;
    std::unordered_map<QString, Expression> m_expressions;
};

} // namespace qrx::report
