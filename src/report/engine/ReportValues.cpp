#include "report/engine/ReportValues.h"

#include "platform/Error.h"
#include "report/TfrxDBDataset.h"
#include "report/engine/Aggregates.h"
#include "report/engine/PrepareRun.h"
#include "report/model/TfrxViews.h"

namespace qrx::report {

namespace {

std::pair<QString, QString> delimitersOf(const QString& spec) {
    const qsizetype comma = spec.indexOf(u',');
    if (comma <= 0 || comma == spec.size() - 1)
        return {QStringLiteral("["), QStringLiteral("]")};
    return {spec.left(comma), spec.mid(comma + 1)};
}

} // namespace

bool truthy(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(u"True", Qt::CaseInsensitive) == 0 || s == u"1";
    }
    return v.toBool();
}

ReportValues::ReportValues(const ReportTemplate& report, const EngineServices& services, const Aggregates& aggregates,
                           PrepareRun& run, int totalPages, QDateTime start)
    : m_report(report), m_services(services), m_aggregates(aggregates), m_run(run), m_totalPages(totalPages),
      m_start(std::move(start)) {}

TfrxDBDataset* ReportValues::findDataSet(const QString& name) const {
    return m_services.findDataSet ? m_services.findDataSet(name) : nullptr;
}

QVariant ReportValues::fieldValue(const QString& dataSet, const QString& field) {
    TfrxDBDataset* ds = findDataSet(dataSet);
    if (!ds)
        throw Error(QStringLiteral("unknown data set %1").arg(dataSet));
    if (!ds->isOpen())
        return {}; // a closed data set has no rows and reads as nulls
    const MemTable& table = *ds->dataSet();
    const int index = table.fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("data set %1 has no field %2").arg(dataSet, field));
    QVariant v = table.value(index);
    if ((!v.isValid() || v.isNull()) && m_report.convertNulls) {
        switch (table.fields()[size_t(index)].type) {
        case FieldType::Integer:
            return qint64(0);
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::Bcd:
            return 0.0;
        case FieldType::Boolean:
            return false;
        case FieldType::String:
        case FieldType::Memo:
            return QString();
        default:
            return {};
        }
    }
    return v;
}

std::optional<QVariant> ReportValues::variable(const QString& name) {
    const QString n = name.trimmed();
    auto is = [&](const char* s) { return n.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    if (is("Page#"))
        return m_counters.page;
    if (is("Page"))
        return m_counters.pageInSection;
    if (is("TotalPages#") || is("TotalPages")) {
        m_usedTotalPages = true;
        return m_totalPages;
    }
    if (is("Line#"))
        return m_counters.line;
    if (is("Line"))
        return m_counters.lineInGroup;
    if (is("CopyName#"))
        return QString();
    for (const TemplateVariable& var : m_report.variables) {
        if (var.name.compare(n, Qt::CaseInsensitive) != 0)
            continue;
        if (var.value.trimmed().isEmpty())
            return QVariant(); // set by the designing program at run time; empty here
        if (m_variableDepth > 16)
            throw Error(QStringLiteral("variable %1 refers to itself").arg(var.name));
        ++m_variableDepth;
        try {
            QVariant v = evaluate(nullptr, var.value);
            --m_variableDepth;
            return v;
        } catch (...) {
            --m_variableDepth;
            throw;
        }
    }
    return std::nullopt;
}

QVariant ReportValues::aggregateValue(const AggregateCall& call) {
    return m_aggregates.value(call);
}

std::optional<QVariant> ReportValues::userFunction(const QString& name, const QVariantList& arguments) {
    if (!m_services.userFunction)
        return std::nullopt;
    return m_services.userFunction(name, arguments);
}

const MemoText& ReportValues::memoTextOf(const TfrxComponent* view, const QString& text, const QString& delimiters) {
    auto it = m_memoTexts.find({view, text});
    if (it == m_memoTexts.end()) {
        const auto [open, close] = delimitersOf(delimiters);
        it = m_memoTexts.emplace(std::pair(view, text), MemoText(text, open, close)).first;
    }
    return it->second;
}

QString ReportValues::expandText(const TfrxComponent* view, const QString& text, const QString& delimiters,
                                 const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback) {
    QStringList errors;
    QString out;
    try {
        out = memoTextOf(view, text, delimiters).expand(*this, formats, fallback, &errors);
    } catch (const LimitReached& limit) {
        throw LimitReached{QStringLiteral("%1: %2").arg(view->name(), limit.reason)};
    }
    for (const QString& e : errors)
        m_run.report(QStringLiteral("%1: %2").arg(view->name(), e));
    return out;
}

QVariant ReportValues::evaluate(const TfrxComponent* owner, const QString& expression) {
    auto it = m_expressions.find(expression);
    if (it == m_expressions.end()) {
        Expression parsed;
        try {
            parsed = Expression::parse(expression);
        } catch (const Error& e) {
            if (owner)
                m_run.report(QStringLiteral("%1: %2").arg(owner->name(), e.message()));
            throw;
        }
        it = m_expressions.emplace(expression, parsed).first;
    }
    return it->second.evaluate(*this);
}

QString ReportValues::evaluateToText(const TfrxComponent* owner, const QString& expression) {
    try {
        return ValueToText(evaluate(owner, expression));
    } catch (const Error& e) {
        m_run.report(QStringLiteral("%1: %2").arg(owner->name(), e.message()));
        return QStringLiteral("[%1]").arg(e.message());
    }
}

QVariant ReportValues::dataFieldValue(const TfrxView& view) {
    try {
        return fieldValue(view.dataSetName, view.dataField);
    } catch (const Error& e) {
        m_run.report(QStringLiteral("%1: %2").arg(view.name(), e.message()));
        return {};
    }
}

} // namespace qrx::report
