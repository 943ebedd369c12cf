#include "TemplateRender.h"

#include "core/ReportFunctions.h"
#include "platform/Error.h"
#include "platform/FdJson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace qrx::tools {
namespace {

// A picture given inline: "data:image/jpeg;base64,...".
bool isDataUrl(const QString& text) {
    return text.startsWith(QLatin1String("data:")) && text.indexOf(QLatin1String(";base64,")) > 0;
}

FieldType typeOfText(const QString& text) {
    if (isDataUrl(text))
        return FieldType::Blob;
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2})?$"));
    if (date.match(text).hasMatch())
        return FieldType::Date;
    if (dateTime.match(text).hasMatch())
        return FieldType::DateTime;
    return FieldType::String;
}

FieldType typeOfValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return FieldType::Boolean;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d == double(qint64(d)) ? FieldType::Integer : FieldType::Float;
    }
    case QJsonValue::String:
        return typeOfText(value.toString());
    case QJsonValue::Object:
        return value.toObject().contains(QLatin1String("file")) ? FieldType::Blob : FieldType::String;
    default:
        return FieldType::String;
    }
}

// One type for a column: the type all its values agree on; numbers widen to Float, anything else to String.
FieldType merged(std::optional<FieldType> so_far, FieldType next) {
    if (!so_far || *so_far == next)
        return next;
    const auto numeric = [](FieldType t) { return t == FieldType::Integer || t == FieldType::Float; };
    return numeric(*so_far) && numeric(next) ? FieldType::Float : FieldType::String;
}

// The bytes of a picture: inline as a data URL, or {"file": "name"} read from the data's folder.
QByteArray blobOf(const QJsonValue& value, const QString& folder) {
    if (value.isString()) {
        const QString text = value.toString();
        return QByteArray::fromBase64(text.mid(text.indexOf(QLatin1String(";base64,")) + 8).toLatin1());
    }
    const QString name = QDir(folder).filePath(value.toObject().value(QLatin1String("file")).toString());
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read the picture %1: %2").arg(name, file.errorString()));
    return file.readAll();
}

QVariant valueOf(const QJsonValue& value, FieldType type, const QString& folder) {
    if (value.isNull() || value.isUndefined())
        return {};
    switch (type) {
    case FieldType::Blob:
        return blobOf(value, folder);
    case FieldType::Boolean:
        return value.toBool();
    case FieldType::Integer:
        return qint64(value.toDouble());
    case FieldType::Float:
        return value.toDouble();
    case FieldType::Date:
        return QDate::fromString(value.toString(), Qt::ISODate);
    case FieldType::DateTime:
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    default:
        return value.isString() ? value.toString() : value.toVariant().toString();
    }
}

void loadRows(const QJsonArray& rows, MemTable& table, const QString& folder) {
    std::vector<FieldDef> fields;
    std::vector<std::optional<FieldType>> types;
    for (const QJsonValue& row : rows) {
        if (!row.isObject())
            throw Error(QStringLiteral("every row must be a JSON object"));
        const QJsonObject object = row.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) {
                return f.name.compare(it.key(), Qt::CaseInsensitive) == 0;
            });
            if (field == fields.end()) {
                fields.push_back({it.key()});
                types.emplace_back();
                field = fields.end() - 1;
            }
            if (!it->isNull())
                types[size_t(field - fields.begin())] = merged(types[size_t(field - fields.begin())], typeOfValue(*it));
        }
    }
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].type = types[i].value_or(FieldType::String);
    std::vector<MemTable::Row> values;
    for (const QJsonValue& row : rows) {
        const QJsonObject object = row.toObject();
        MemTable::Row r;
        for (const FieldDef& f : fields)
            r.push_back(valueOf(object.value(f.name), f.type, folder));
        values.push_back(std::move(r));
    }
    table.open(std::move(fields), std::move(values));
}

QJsonDocument parsed(const QByteArray& json) {
    QByteArray text = json;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw Error(
            QStringLiteral("the JSON cannot be read at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return document;
}

} // namespace

TemplateData::DataSet& TemplateData::newDataSet(const QString& userName) {
    auto set = std::make_unique<DataSet>();
    set->table = MemTable(userName);
    set->dataSet = report::TfrxDBDataset(userName, &set->table);
    m_dataSets.push_back(std::move(set));
    return *m_dataSets.back();
}

void TemplateData::addDataSet(const QString& userName, const QByteArray& json, const QString& folder) {
    const QJsonDocument document = parsed(json);
    DataSet& set = newDataSet(userName);
    try {
        if (document.isArray())
            loadRows(document.array(), set.table, folder);
        else
            ReadFdJson(json, set.table);
    } catch (const Error& e) {
        m_dataSets.pop_back();
        throw Error(QStringLiteral("data set %1: %2").arg(userName, e.message()));
    }
}

void TemplateData::addJson(const QByteArray& json, const QString& folder) {
    const QJsonDocument document = parsed(json);
    if (!document.isObject())
        throw Error(QStringLiteral("the data must be a JSON object of data sets by name"));
    const QJsonObject sets = document.object();
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        const QJsonDocument one = it->isArray() ? QJsonDocument(it->toArray()) : QJsonDocument(it->toObject());
        addDataSet(it.key(), one.toJson(QJsonDocument::Compact), folder);
    }
}

void TemplateData::registerWith(report::TfrxReport& report) {
    for (const auto& set : m_dataSets)
        report.addDataSet(&set->dataSet);
    // The client's report functions, as its data module registers them; "FDM_Printk" is data set k here.
    for (const ReportFunctionInfo& f : ReportFunctionTable())
        report.AddFunction(f.declaration, f.category, f.description);
    report.setOnUserFunction([this](const QString& name, const QVariantList& params) {
        return ReportUserFunction(name, params, [this](const QString& tableName) -> MemTable* {
            for (int k = 1; k <= 5; ++k) {
                if (tableName.compare(QStringLiteral("FDM_Print%1").arg(k), Qt::CaseInsensitive) != 0)
                    continue;
                for (const auto& set : m_dataSets) {
                    if (set->dataSet.userName().compare(QStringLiteral("frxDBDataset%1").arg(k), Qt::CaseInsensitive) ==
                        0)
                        return &set->table;
                }
            }
            return nullptr;
        });
    });
}

bool prepareTemplate(report::TfrxReport& report, const QString& templateFile, TemplateData& data) {
    data.registerWith(report);
    return report.LoadFromFile(templateFile) && report.PrepareReport();
}

} // namespace qrx::tools
