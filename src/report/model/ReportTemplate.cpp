#include "report/model/ReportTemplate.h"

#include "report/model/TfrxViews.h"

#include <QSet>
#include <algorithm>

namespace qrx::report {

void ReportTemplate::clear() {
    m_pages.clear();
    version.clear();
    reportName.clear();
    scriptLanguage = QStringLiteral("PascalScript");
    scriptText.clear();
    printOptions = PrintSettings{};
    printOptions.printer = QStringLiteral("Default");
    doublePass = false;
    convertNulls = true;
    printIfEmpty = true;
    dataSets.clear();
    variables.clear();
}

TfrxPage* ReportTemplate::Pages(int index) const {
    return index >= 0 && index < PagesCount() ? m_pages[size_t(index)].get() : nullptr;
}

TfrxPage& ReportTemplate::addPage(std::unique_ptr<TfrxPage> page) {
    m_pages.push_back(std::move(page));
    return *m_pages.back();
}

TfrxComponent* ReportTemplate::FindObject(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    for (TfrxComponent* c : AllObjects()) {
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

std::vector<TfrxComponent*> ReportTemplate::AllObjects() const {
    std::vector<TfrxComponent*> out;
    for (const auto& page : m_pages) {
        out.push_back(page.get());
        page->collectAllObjects(out);
    }
    return out;
}

std::vector<TfrxComponent*> ReportTemplate::Components() const {
    std::vector<TfrxComponent*> out = AllObjects();
    std::stable_sort(out.begin(), out.end(), [](const TfrxComponent* a, const TfrxComponent* b) {
        return a->creationOrder() < b->creationOrder();
    });
    return out;
}

QString ReportTemplate::CreateUniqueName(const QString& className) const {
    QString base = className;
    if (base.startsWith(u"Tfrx"))
        base.remove(0, 4);
    if (base.endsWith(u"View") && base.size() > 4)
        base.chop(4);
    // Collect the names once: probing one by one would walk the report for every number.
    QSet<QString> used;
    for (const TfrxComponent* c : AllObjects())
        used.insert(c->name().toLower());
    for (int n = 1;; ++n) {
        QString candidate = base + QString::number(n);
        if (!used.contains(candidate.toLower()))
            return candidate;
    }
}

TfrxMemoView& ReportTemplate::createMemo(TfrxComponent& parent) {
    auto memo = std::make_unique<TfrxMemoView>();
    memo->setName(CreateUniqueName(memo->className()));
    return parent.addChild(std::move(memo));
}

} // namespace qrx::report
