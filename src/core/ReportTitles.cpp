#include "core/ReportTitles.h"

#include "report/TfrxReport.h"
#include "report/model/TfrxBands.h"
#include "report/model/TfrxViews.h"

#include <cmath>

using namespace qrx::report;

namespace {

// Title objects are text objects by contract; another kind only has its visibility set.
void setText(TfrxComponent* object, const QString& text) {
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object))
        memo->setMemo(text);
}

bool usableBand(const TfrxComponent* c) {
    return c->height() > 0 && c->visible();
}

template <class Kind> TfrxComponent* firstUsableBand(const TfrxPage& page) {
    for (TfrxComponent* c : page.AllObjects()) {
        if (c->isKindOf<Kind>() && usableBand(c))
            return c;
    }
    return nullptr;
}

// The band that hosts an added title on a page: report title, page header, master data, page footer, in this
// order of preference; the page itself when it has none.
TfrxComponent& titleHost(TfrxPage& page) {
    if (TfrxComponent* band = firstUsableBand<TfrxReportTitle>(page))
        return *band;
    if (TfrxComponent* band = firstUsableBand<TfrxPageHeader>(page))
        return *band;
    if (TfrxComponent* band = firstUsableBand<TfrxMasterData>(page))
        return *band;
    if (TfrxComponent* band = firstUsableBand<TfrxPageFooter>(page))
        return *band;
    return page;
}

// Exactly one band of the exact master-data class, visible and at least one whole unit high.
bool hasSingleUsableMasterData(const TfrxReport& report) {
    const TfrxComponent* master = nullptr;
    int count = 0;
    for (const TfrxComponent* c : report.AllObjects()) {
        if (c->className() == u"TfrxMasterData") {
            ++count;
            master = c;
        }
    }
    return count == 1 && master->visible() && std::trunc(master->height()) >= 1;
}

} // namespace

void ApplyMainTitle(TfrxReport& report, const QString& customTitle) {
    if (TfrxComponent* title = report.FindObject(QStringLiteral("Title"))) {
        title->setVisible(true);
        setText(title, customTitle);
    }
}

void ApplyReportTitles(TfrxReport& report, const QString& customTitle) {
    bool anyTitle = report.FindObject(QStringLiteral("Title")) != nullptr;
    for (int i = 1; i <= 4; ++i) {
        TfrxComponent* title = report.FindObject(QStringLiteral("Title%1").arg(i));
        if (!title)
            continue;
        anyTitle = true;
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(title); memo && memo->memo().isEmpty())
            memo->setMemo(customTitle);
        title->setVisible(true);
    }
    const bool marker = report.FindObject(QStringLiteral("Memo9999")) != nullptr;
    if (hasSingleUsableMasterData(report) || anyTitle || marker)
        return;

    for (int p = 0; p < report.PagesCount(); ++p) {
        TfrxComponent& host = titleHost(*report.Pages(p));
        TfrxMemoView& memo = report.reportTemplate().createMemo(host);
        // Centred on its band; on a page without bands it stays at the page's top-left corner.
        if (&host != report.Pages(p))
            memo.setAlign(TfrxAlign::Center);
        memo.hAlign = TfrxHAlign::Center;
        memo.vAlign = TfrxVAlign::Center;
        memo.autoWidth = true;
        memo.setParentFont(false);
        memo.font().setPointSize(16);
        memo.font().style = fsBold;
        memo.SetBounds(0, 0, 0, 28);
        memo.setMemo(customTitle);
        memo.setVisible(true);
    }
}
