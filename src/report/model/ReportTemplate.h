#pragma once

// The object model of one loaded template: report settings, the page list (report, data and dialog pages, in
// file order) and the queries made on it.

#include "report/PreparedPage.h"
#include "report/model/TfrxPages.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qrx::report {

class TfrxMemoView;

struct TemplateDataSet {
    QString dataSet;     // the component name in the designing program
    QString dataSetName; // the name expressions use
};

struct TemplateVariable {
    QString name;
    QString value; // an expression
};

class ReportTemplate {
public:
    ReportTemplate() = default;
    ReportTemplate(const ReportTemplate&) = delete;
    ReportTemplate& operator=(const ReportTemplate&) = delete;

    void clear();

    int PagesCount() const { return int(m_pages.size()); }
    TfrxPage* Pages(int index) const;
    TfrxPage& addPage(std::unique_ptr<TfrxPage> page);

    // The first object of the whole report (pages included) whose name matches, ignoring case.
    TfrxComponent* FindObject(const QString& name) const;
    // Every page followed by its objects, depth first, in page order.
    std::vector<TfrxComponent*> AllObjects() const;
    // The components the report owns, in the order they were created (read, then added).
    std::vector<TfrxComponent*> Components() const;
    // "Memo" + the lowest free number for a memo; the class name without "Tfrx"/"View" for others.
    QString CreateUniqueName(const QString& className) const;
    // A new memo with a unique name on the given parent (a band or a page of this report).
    TfrxMemoView& createMemo(TfrxComponent& parent);

    QString version;
    QString reportName;
    QString scriptLanguage = QStringLiteral("PascalScript");
    QString scriptText;
    PrintSettings printOptions;
    bool doublePass = false;
    bool convertNulls = true;
    bool printIfEmpty = true;
    std::vector<TemplateDataSet> dataSets;
    std::vector<TemplateVariable> variables;

private:
    std::vector<std::unique_ptr<TfrxPage>> m_pages;
};

} // namespace qrx::report
