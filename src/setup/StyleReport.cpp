#include "setup/StyleReport.h"

#include "core/AppState.h"
#include "core/BillPrinter.h"
#include "core/ReportTitles.h"
#include "core/TClt_DM1.h"
#include "core/TemplatePath.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/Messages.h"
#include "platform/Error.h"

namespace {

struct StyleRow {
    QString printFile;
    QString customTitle;
    int flag1 = 0;
    int flag2 = 0;
    int qty = 0;
};

StyleRow readStyleRow(TClt_DM1& dm, int styleId) {
    auto lock = dm.LockPrintCfg();
    auto& query = dm.Query_Print;
    query.close();
    query.setParams({});
    query.setSql(QStringLiteral("select * from printcfg where RecID=") + QString::number(styleId));
    query.open();
    const auto& row = query.result();
    StyleRow style;
    style.printFile = row.asString(QStringLiteral("PrintFile"));
    style.customTitle = row.asString(QStringLiteral("MydefineName"));
    style.flag1 = row.asInteger(QStringLiteral("flag1"));
    style.flag2 = row.asInteger(QStringLiteral("flag2"));
    style.qty = row.asInteger(QStringLiteral("qty"));
    return style;
}

void logReportMessages(qrx::report::TfrxReport& report) {
    for (const QString& message : report.messages())
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("pr_print_10000"), message);
    report.clearMessages();
}

} // namespace

void OpenStyleReport(TClt_DM1& dm, const ReportOutput& out, int mode, const QString& condition, int styleId) {
    for (int i = 1; i <= 5; ++i)
        dm.PrintTable(i)->close();
    Current.CurBillId = 0; // every print-data request of this run asks for the sample
    try {
        const StyleRow style = readStyleRow(dm, styleId);
        const auto path = ResolveTemplatePath(style.printFile);
        if (mode != 0) {
            // No visual designer in this program: the template goes to the desktop's editor for it.
            if (!path)
                throw qrx::Error(QStringLiteral("打印模板文件名无效：") + style.printFile);
            if (!out.design || !out.design(*path))
                ShowInfoMessage(QStringLiteral("没有可编辑报表模板的程序，请用其他程序打开：") + *path);
        } else {
            auto& report = dm.frxReport1;
            report.clear();
            if (path)
                report.LoadFromFile(*path);
            else
                WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("pr_print_10000"),
                              QStringLiteral("打印模板文件名无效：") + style.printFile);
            BillPrinter fetcher(dm, {});
            fetcher.FetchPrintData(dm.FDM_Print1, style.flag1, style.flag2, 0, condition);
            if (style.qty >= 2) {
                fetcher.FetchPrintData(dm.FDM_Print2, style.flag1, style.flag2, 1, condition);
                if (style.qty != 2) {
                    fetcher.FetchPrintData(dm.FDM_Print3, style.flag1, style.flag2, 2, condition);
                    if (style.qty != 3) {
                        fetcher.FetchPrintData(dm.FDM_Print4, style.flag1, style.flag2, 3, condition);
                        if (style.qty != 4)
                            fetcher.FetchPrintData(dm.FDM_Print5, style.flag1, style.flag2, 4, condition);
                    }
                }
            }
            ApplyMainTitle(report, style.customTitle);
            ApplyReportTitles(report, style.customTitle);
            const bool prepared = report.PrepareReport(true);
            logReportMessages(report);
            if (Current.PreviewInsteadOfPrint) {
                if (out.preview)
                    out.preview(report.PreparedPages());
            } else if (prepared && out.print) {
                out.print(report.PreparedPages(), report.PreparedPages().print.copies); // no dialog
            }
        }
    } catch (...) {
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("pr_print_10000"),
                      qrx::exceptionMessage(std::current_exception()));
    }
    auto lock = dm.LockPrintCfg();
    dm.Query_Print.close();
}
