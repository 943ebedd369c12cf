#include "BillPrinter.h"

#include "AppState.h"
#include "Base64.h"
#include "Error.h"
#include "ErrorLog.h"
#include "FdJson.h"
#include "Json.h"
#include "PrintService.h"
#include "ReportTitles.h"
#include "ServerCall.h"
#include "TClt_DM1.h"
#include "TemplatePath.h"
#include "model/TfrxViews.h"

namespace {

QString styleStatement() {
    return QStringLiteral("select * from printcfg where RecID=") + QString::number(CurStyleId);
}

} // namespace

void BillPrinter::FetchPrintData(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition) {
    try {
        table.setIndexFieldNames(QString()); // a sort set by an earlier report does not carry over
    } catch (...) {
    }
    try {
        qrx::RequestEnvelope request;
        request.addNumber(QStringLiteral("accountid"), CurAccountId.load())
            .addNumber(QStringLiteral("opid"), CurOperatorId.load())
            .addNumber(QStringLiteral("flag"), flag)
            .addNumber(QStringLiteral("flag1"), flag1)
            .addNumber(QStringLiteral("flag2"), index)
            .addNumber(QStringLiteral("tbid"), CurBillId.load())
            .addString(QStringLiteral("condition"), condition)
            .addString(QStringLiteral("srvadr"), SrvFlag == 1 ? SrvName.get() : QString());
        const auto answer = CallServerMethod(m_dm.NHP_Print, QStringLiteral("PR_Print/"), request);
        if (!answer)
            return;
        QByteArray bytes = qrx::DecodeBase64ToStream(answer->utf8Value(QStringLiteral("datacontent")));
        if (!bytes.isEmpty())
            qrx::ReadFdJson(std::move(bytes), table);
    } catch (...) {
        // The data set stays as it was; the log says why the bill printed without it.
        WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("n_pc_common_10003"),
                      qrx::exceptionMessage(std::current_exception()));
    }
}

void BillPrinter::FetchPictures(qrx::MemTable& table) {
    const auto components = m_dm.frxReport1.Components();
    bool wanted = false;
    for (size_t i = 0; i + 1 < components.size() && !wanted; ++i) {
        const auto* view = dynamic_cast<const qrx::report::TfrxView*>(components[i]);
        wanted = view && components[i]->className() == QLatin1String("TfrxPictureView") &&
                 view->dataField == QStringLiteral("图片");
    }
    if (!wanted || !table.active())
        return;
    if (table.hasField(QStringLiteral("图片"))) {
        for (table.first(); !table.eof() && table.recordCount() > 0; table.next()) {
            try {
                const QString name = table.asString(QStringLiteral("文件名称"));
                if (name.isEmpty())
                    continue;
                qrx::RequestEnvelope request;
                request.addNumber(QStringLiteral("accountid"), CurAccountId.load())
                    .addNumber(QStringLiteral("opid"), CurOperatorId.load())
                    .addString(QStringLiteral("fileflag"), QStringLiteral("1"))
                    .addString(QStringLiteral("fileuid"), PrintPicFlag == 1 ? name : QStringLiteral("l_") + name);
                const auto answer = CallServerMethod(m_dm.NHP_File1, QStringLiteral("AA_GetFile/"), request);
                if (!answer)
                    continue;
                const QByteArray bytes = DecodeFileContent(*answer);
                if (bytes.isEmpty())
                    continue;
                table.edit();
                table.setValue(QStringLiteral("图片"), bytes);
                table.post();
            } catch (...) {
                table.cancel(); // this row keeps its picture; the next row follows
            }
            if (table.recNo() == table.recordCount())
                break;
        }
    }
    table.first();
}

bool BillPrinter::readStyle(QString* printFile, QString* customTitle, int* flag1, int* flag2, int* qty) {
    auto lock = m_dm.LockPrintCfg();
    auto& query = m_dm.Query_Print;
    query.close();
    query.setParams({});
    query.setSql(styleStatement());
    query.open();
    auto& row = query.result();
    if (row.recordCount() == 0)
        return false;
    *printFile = row.asString(QStringLiteral("PrintFile"));
    *customTitle = row.asString(QStringLiteral("MydefineName"));
    *flag1 = row.asInteger(QStringLiteral("flag1"));
    *flag2 = row.asInteger(QStringLiteral("flag2"));
    *qty = row.asInteger(QStringLiteral("qty"));
    query.close();
    return true;
}

void BillPrinter::reportBack() {
    try {
        qrx::RequestEnvelope request;
        request.addNumber(QStringLiteral("accountid"), CurAccountId.load())
            .addNumber(QStringLiteral("opid"), CurOperatorId.load())
            .addNumber(QStringLiteral("flag"), CurStyleFlag1.load())
            .addNumber(QStringLiteral("flag1"), CurStyleFlag2.load())
            .addString(QStringLiteral("flag2"), QStringLiteral("0"))
            .addNumber(QStringLiteral("tbid"), CurBillId.load())
            .addString(QStringLiteral("condition"), QString());
        if (const auto answer = CallServerMethod(m_dm.NHP_Update, QStringLiteral("PR_Update/"), request))
            answer->value(QStringLiteral("msg"));
    } catch (...) {
        // The server keeps offering an unreported bill; it comes again at its channel's next turn.
        WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("n_pc_common_10003"),
                      qrx::exceptionMessage(std::current_exception()));
    }
}

void BillPrinter::PrintBill() {
    if (CurBillId <= 0 || CurStyleId <= 0) {
        PrintService::ReturnToRunning();
        return;
    }
    try {
        // Style lookup.
        QString styleName;
        {
            auto lock = m_dm.LockPrintCfg();
            auto& query = m_dm.Query_Print2;
            query.close();
            query.setParams({});
            query.setSql(styleStatement());
            query.open();
            if (query.result().recordCount() == 0) {
                query.close();
                m_out.addRunLog(2, QStringLiteral("打印模板丢失"));
                PrintService::ReturnToRunning();
                return;
            }
            styleName = query.result().asString(QStringLiteral("stylename"));
            query.close();
        }
        m_out.addRunLog(0, styleName);

        for (int i = 1; i <= 5; ++i)
            m_dm.PrintTable(i)->close();
        auto& report = m_dm.frxReport1;
        try {
            QString printFile, customTitle;
            int flag1 = 0, flag2 = 0, qty = 0;
            if (readStyle(&printFile, &customTitle, &flag1, &flag2, &qty)) {
                CurStyleFlag1 = flag1;
                CurStyleFlag2 = flag2;
                report.clear();
                if (const auto path = ResolveTemplatePath(printFile))
                    report.LoadFromFile(*path);
                else
                    WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("n_pc_common_10013"),
                                  QStringLiteral("打印模板文件名无效：") + printFile);
                const bool pictures = flag1 == 0 && flag2 == 0 && PrintPicFlag > 0;
                const QString condition = CurCondition1;
                FetchPrintData(m_dm.FDM_Print1, flag1, flag2, 0, condition);
                if (pictures)
                    FetchPictures(m_dm.FDM_Print1);
                if (qty >= 2) {
                    FetchPrintData(m_dm.FDM_Print2, flag1, flag2, 1, condition);
                    if (pictures)
                        FetchPictures(m_dm.FDM_Print2);
                    if (qty != 2) {
                        FetchPrintData(m_dm.FDM_Print3, flag1, flag2, 2, condition);
                        if (qty != 3) {
                            FetchPrintData(m_dm.FDM_Print4, flag1, flag2, 3, condition);
                            if (qty != 4)
                                FetchPrintData(m_dm.FDM_Print5, flag1, flag2, 4, condition);
                        }
                    }
                }
                ApplyMainTitle(report, customTitle);
                ApplyReportTitles(report, customTitle);
            }
        } catch (...) {
            // The data part goes on with what the report and the tables hold.
        }
        for (const QString& message : report.messages())
            WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("pr_print_10000"), message);
        report.clearMessages();

        const bool prepared = report.PrepareReport(true);
        for (const QString& message : report.messages())
            WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("pr_print_10000"), message);
        report.clearMessages();
        if (PreviewInsteadOfPrint) {
            if (m_out.preview)
                m_out.preview(report.PreparedPages());
        } else if (prepared) {
            report.PrintOptions().copies = CurPrintCopies;
            if (m_out.print)
                m_out.print(report.PreparedPages(), CurPrintCopies);
        }
    } catch (...) {
        // Nothing was printed: the bill is not reported, so the server offers it again.
        const QString message = qrx::exceptionMessage(std::current_exception());
        WriteErrorLog(CurAccountId, CurOperatorId, QStringLiteral("pr_print_10000"), message);
        m_out.addRunLog(1, QStringLiteral("打印失败！详细信息：") + message);
        PrintService::ReturnToRunning();
        return;
    }
    reportBack();
    PrintService::ReturnToRunning();
}
