#include "report/TfrxReport.h"

#include "report/ReportLimits.h"
#include "report/engine/ReportEngine.h"
#include "report/model/Fr3Reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qrx::report {

TfrxReport::TfrxReport() {
    m_template.clear();
}

void TfrxReport::clear() {
    m_template.clear();
    m_prepared = PreparedReport{};
}

bool TfrxReport::LoadFromFile(const QString& fileName) {
    m_fileName = fileName;
    clear();
    QFile file(fileName);
    if (!file.exists()) {
        m_messages << QStringLiteral("template file %1 not found").arg(fileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_messages << QStringLiteral("template file %1 cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    // One byte past the bound is enough for the reader to refuse a file that is too large.
    const QByteArray data = file.read(limits::MaxTemplateBytes + 1);
    const qsizetype before = m_messages.size();
    const bool ok = loadFromData(data);
    // Name the file in the messages of this load.
    const QString prefix = QFileInfo(fileName).fileName() + QStringLiteral(": ");
    for (qsizetype i = before; i < m_messages.size(); ++i)
        m_messages[i].prepend(prefix);
    return ok;
}

bool TfrxReport::loadFromData(const QByteArray& data) {
    m_prepared = PreparedReport{};
    const Fr3ReadResult result = readFr3(data, m_template);
    m_messages << result.messages;
    if (result.ok)
        checkDataSetNames();
    return result.ok;
}

void TfrxReport::checkDataSetNames() {
    for (const TemplateDataSet& ds : m_template.dataSets) {
        if (!findDataSet(ds.dataSetName))
            m_messages << QStringLiteral("the template uses data set %1, which this program does not provide")
                              .arg(ds.dataSetName);
    }
}

void TfrxReport::addDataSet(TfrxDBDataset* dataSet) {
    if (dataSet && std::find(m_dataSets.begin(), m_dataSets.end(), dataSet) == m_dataSets.end())
        m_dataSets.push_back(dataSet);
}

TfrxDBDataset* TfrxReport::findDataSet(const QString& userName) const {
    for (TfrxDBDataset* ds : m_dataSets) {
        if (ds->userName().compare(userName, Qt::CaseInsensitive) == 0)
            return ds;
    }
    return nullptr;
}

void TfrxReport::AddFunction(const QString& declaration, const QString& category, const QString& description) {
    // "function Name(args): Type;" or "procedure Name(args);": the name sits between the keyword and "(".
    QString rest = declaration.trimmed();
    const qsizetype space = rest.indexOf(u' ');
    if (space > 0)
        rest = rest.mid(space + 1).trimmed();
    qsizetype end = 0;
    while (end < rest.size() && (rest[end].isLetterOrNumber() || rest[end] == u'_'))
        ++end;
    FunctionInfo info{rest.left(end), declaration, category, description};
    auto same = [&](const FunctionInfo& f) { return f.name.compare(info.name, Qt::CaseInsensitive) == 0; };
    auto it = std::find_if(m_functions.begin(), m_functions.end(), same);
    if (it != m_functions.end())
        *it = info;
    else
        m_functions.push_back(info);
}

bool TfrxReport::PrepareReport(bool clearLastReport) {
    EngineServices services;
    services.findDataSet = [this](const QString& name) { return findDataSet(name); };
    services.userFunction = [this](const QString& name, const QVariantList& args) -> std::optional<QVariant> {
        const bool known = std::any_of(m_functions.begin(), m_functions.end(), [&](const FunctionInfo& f) {
            return f.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known || !m_onUserFunction)
            return std::nullopt;
        return m_onUserFunction(name, args);
    };
    const qsizetype messagesBefore = m_messages.size();
    PreparedReport prepared = prepareReport(m_template, services, m_messages);
    const bool preparedAny = !prepared.pages.empty();
    if (clearLastReport || m_prepared.pages.empty()) {
        m_prepared = std::move(prepared);
    } else {
        for (PreparedPage& page : prepared.pages)
            m_prepared.pages.push_back(std::move(page));
        m_prepared.print = prepared.print;
    }
    if (!preparedAny) {
        if (m_messages.size() == messagesBefore) // else the engine has said why
            m_messages << QStringLiteral("the template has no report page to prepare");
        return false;
    }
    return true;
}

} // namespace qrx::report
