#pragma once

// The report: one loaded template, the data sets and functions it may use, and the pages prepared from them.
// Opens no dialog and uses no widgets; printing and preview take PreparedPages() elsewhere. Problems found while
// loading or preparing are collected in messages() for the caller's error log.

#include "report/PreparedPage.h"
#include "report/TfrxDBDataset.h"
#include "report/model/ReportTemplate.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace qrx::report {

class TfrxReport {
public:
    // The value of a registered function called by a template: name as the template wrote it, evaluated arguments.
    using UserFunction = std::function<QVariant(const QString& name, const QVariantList& arguments)>;

    struct FunctionInfo {
        QString name; // taken from the declaration
        QString declaration;
        QString category;
        QString description;
    };

    TfrxReport();

    // Replaces the loaded template. False when the file is missing or is not a readable template; the report then
    // holds what could be read (nothing for a missing file) and messages() says why.
    bool LoadFromFile(const QString& fileName);
    bool loadFromData(const QByteArray& data);
    void clear();

    const QStringList& messages() const { return m_messages; }
    void clearMessages() { m_messages.clear(); }

    ReportTemplate& reportTemplate() { return m_template; }
    const ReportTemplate& reportTemplate() const { return m_template; }
    TfrxComponent* FindObject(const QString& name) const { return m_template.FindObject(name); }
    std::vector<TfrxComponent*> AllObjects() const { return m_template.AllObjects(); }
    std::vector<TfrxComponent*> Components() const { return m_template.Components(); }
    int PagesCount() const { return m_template.PagesCount(); }
    TfrxPage* Pages(int index) const { return m_template.Pages(index); }

    // Data sets by user name (not owned; they must outlive their registration).
    void addDataSet(TfrxDBDataset* dataSet);
    TfrxDBDataset* findDataSet(const QString& userName) const;

    void AddFunction(const QString& declaration, const QString& category = {}, const QString& description = {});
    const std::vector<FunctionInfo>& functions() const { return m_functions; }
    void setOnUserFunction(UserFunction handler) { m_onUserFunction = std::move(handler); }

    // Lays the template out with the current data. False when nothing could be prepared (no report page).
    bool PrepareReport(bool clearLastReport = true);
    const PreparedReport& PreparedPages() const { return m_prepared; }

    // Printer, copies and collation: from the template when loaded, settable before printing.
    PrintSettings& PrintOptions() { return m_template.printOptions; }
    const PrintSettings& PrintOptions() const { return m_template.printOptions; }

private:
    void checkDataSetNames();

    ReportTemplate m_template;
    QString m_fileName;
    QStringList m_messages;
    std::vector<TfrxDBDataset*> m_dataSets;
    std::vector<FunctionInfo> m_functions;
    UserFunction m_onUserFunction;
    PreparedReport m_prepared;
};

} // namespace qrx::report
