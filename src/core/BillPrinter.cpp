#include "core/BillPrinter.h"

#include "core/AppState.h"
#include "core/ReportTitles.h"
#include "core/ServerCall.h"
#include "core/TClt_DM1.h"
#include "core/TemplatePath.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/QuotedText.h"
#include "report/model/TfrxViews.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString kServerCode = QStringLiteral("n_pc_common_10003");
const QString kPrintCode = QStringLiteral("pr_print_10000");

QString styleStatement() {
    return QStringLiteral("select * from printcfg where RecID=") + QString::number(Current.CurStyleId);
}

// A server call of the print road that failed: the message for the run log, the request for the error log.
class ServerCallFailure : public qrx::Error {
public:
    ServerCallFailure(const QString& message, const QString& method, const qrx::RequestEnvelope& request)
        : qrx::Error(message),
          m_detail(message + QStringLiteral("；请求：") + method + QLatin1Char(' ') +
                   qrx::QuotedText(QString::fromUtf8(request.toUtf8()), qrx::QuotedMessageLength)) {}
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

} // namespace

BillPrinter::BillPrinter(TClt_DM1& dm, ReportOutput output) : m_dm(dm), m_out(std::move(output)) {}

QString BillPrinter::JournalServer() {
    return Server.SrvName.get() + QLatin1Char(':') + QString::number(Server.SrvPort);
}

void BillPrinter::fetchDataSet(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition) {
    try {
        table.setIndexFieldNames(QString()); // a sort set by an earlier report does not carry over
    } catch (...) {
    }
    qrx::RequestEnvelope request;
    request.addNumber(QStringLiteral("accountid"), Current.CurAccountId.load())
        .addNumber(QStringLiteral("opid"), Current.CurOperatorId.load())
        .addNumber(QStringLiteral("flag"), flag)
        .addNumber(QStringLiteral("flag1"), flag1)
        .addNumber(QStringLiteral("flag2"), index)
        .addNumber(QStringLiteral("tbid"), Current.CurBillId.load())
        .addString(QStringLiteral("condition"), condition)
        .addString(QStringLiteral("srvadr"), Server.SrvFlag == 1 ? Server.SrvName.get() : QString());
    try {
        // A readable answer counts whatever the HTTP status: a server may send its data with another status.
        ServerReply reply = CallServer(m_dm.NHP_Print, QStringLiteral("PR_Print/"), request, ReplyUse::Answer);
        LoadDataContent(*reply.answer, table); // an empty payload is a data set without rows
    } catch (...) {
        table.close();
        throw ServerCallFailure(QStringLiteral("打印数据%1获取失败：").arg(index + 1) +
                                    qrx::exceptionMessage(std::current_exception()),
                                QStringLiteral("PR_Print/"), request);
    }
}

void BillPrinter::FetchPrintData(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition) {
    try {
        fetchDataSet(table, flag, flag1, index, condition);
    } catch (const ServerCallFailure& failure) {
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kServerCode, failure.detail());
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
    if (table.hasField(QStringLiteral("图片")) && table.hasField(QStringLiteral("文件名称"))) {
        for (table.first(); !table.eof() && table.recordCount() > 0; table.next()) {
            const QString name = table.asString(QStringLiteral("文件名称"));
            if (name.isEmpty())
                continue;
            qrx::RequestEnvelope request;
            request.addNumber(QStringLiteral("accountid"), Current.CurAccountId.load())
                .addNumber(QStringLiteral("opid"), Current.CurOperatorId.load())
                .addString(QStringLiteral("fileflag"), QStringLiteral("1"))
                .addString(QStringLiteral("fileuid"), Current.PrintPicFlag == 1 ? name : QStringLiteral("l_") + name);
            QByteArray bytes;
            try {
                // Only an empty "filecontent" means the server has no such picture; an answer that cannot be
                // read is a failure like a server out of reach: the bill would print without its picture.
                bytes = DecodeFileContent(
                    *CallServer(m_dm.NHP_File1, QStringLiteral("AA_GetFile/"), request, ReplyUse::Answer).answer);
            } catch (...) {
                throw ServerCallFailure(QStringLiteral("图片%1获取失败：").arg(name) +
                                            qrx::exceptionMessage(std::current_exception()),
                                        QStringLiteral("AA_GetFile/"), request);
            }
            if (!bytes.isEmpty()) {
                table.edit();
                table.setValue(QStringLiteral("图片"), bytes);
                table.post();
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
    if (row.recordCount() == 0) {
        query.close();
        return false;
    }
    *printFile = row.asString(QStringLiteral("PrintFile"));
    *customTitle = row.asString(QStringLiteral("MydefineName"));
    *flag1 = row.asInteger(QStringLiteral("flag1"));
    *flag2 = row.asInteger(QStringLiteral("flag2"));
    *qty = row.asInteger(QStringLiteral("qty"));
    query.close();
    return true;
}

QString BillPrinter::SendReport(qrx::Http& client, const PrintJournal::Entry& bill) {
    qrx::RequestEnvelope request;
    request.addNumber(QStringLiteral("accountid"), bill.accountId)
        .addNumber(QStringLiteral("opid"), bill.operatorId)
        .addNumber(QStringLiteral("flag"), bill.styleFlag1)
        .addNumber(QStringLiteral("flag1"), bill.styleFlag2)
        .addString(QStringLiteral("flag2"), QStringLiteral("0"))
        .addNumber(QStringLiteral("tbid"), bill.billId)
        .addString(QStringLiteral("condition"), QString());
    try {
        // The server took the report when it answered with success; what "msg" says (if anything) changes nothing.
        CallServer(client, QStringLiteral("PR_Update/"), request, ReplyUse::Status);
        return {};
    } catch (...) {
        const ServerCallFailure failure(qrx::exceptionMessage(std::current_exception()), QStringLiteral("PR_Update/"),
                                        request);
        WriteErrorLog(bill.accountId, bill.operatorId, kServerCode, failure.detail());
        return failure.message();
    }
}

// The bill stays in the print journal: the service loop reports it again, and when the server offers it
// meanwhile it is reported, not printed.
bool BillPrinter::reportBack(const PrintJournal::Entry& bill) {
    const QString failure = SendReport(m_dm.NHP_Update, bill);
    if (!failure.isEmpty())
        m_out.addRunLog(RunLogKind::Notice, QStringLiteral("打印结果回报失败！详细信息：") + failure);
    return failure.isEmpty();
}

PrintJournal::Entry BillPrinter::printedBill() {
    return {JournalServer(),       Current.CurAccountId,  Current.CurBillId,   Current.CurOperatorId,
            Current.CurStyleFlag1, Current.CurStyleFlag2, Current.CurBillCode, QDateTime::currentDateTimeUtc()};
}

void BillPrinter::sayJournalFailure() {
    const QString text = m_dm.Journal.takeUnsaidFailure();
    if (!text.isEmpty())
        m_out.addRunLog(RunLogKind::Failed, text);
}

// A bill whose first data set is empty prints as a blank form; the operator should know why.
void BillPrinter::sayIfFirstDataSetIsEmpty() {
    const qrx::MemTable& first = *m_dm.PrintTable(1);
    if (first.active() && first.recordCount() > 0)
        return;
    const QString notice = QStringLiteral("单据%1（tbid %2）的数据集1为空，打印出的单据没有数据")
                               .arg(Current.CurBillCode.get())
                               .arg(Current.CurBillId.load());
    WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, notice);
    m_out.addRunLog(RunLogKind::Notice, notice);
}

// CUPS took the job; it counts as printed unless the printer drops it while it is watched.
void BillPrinter::confirmPrinted(const ReportOutput::PrintedJob& job) {
    if (!m_out.confirm)
        return;
    const ReportOutput::JobCheck check = m_out.confirm(job);
    if (check.fate == ReportOutput::JobCheck::Fate::Failed)
        throw qrx::Error(check.reason);
    if (check.fate == ReportOutput::JobCheck::Fate::WaitsInPausedQueue) {
        const QString notice =
            QStringLiteral("打印机“%1”已暂停，打印任务 %2 在队列中等待，请恢复打印机%3")
                .arg(job.printer)
                .arg(job.jobId)
                .arg(check.reason.isEmpty() ? QString() : QStringLiteral("（") + check.reason + QStringLiteral("）"));
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, notice);
        m_out.addRunLog(RunLogKind::Notice, notice);
    }
}

void BillPrinter::tellOnce(const QString& notice) {
    if (notice == m_lastNotice)
        return;
    m_lastNotice = notice;
    WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, notice);
    m_out.addRunLog(RunLogKind::Notice, notice);
}

void BillPrinter::writeReportMessages() {
    auto& report = m_dm.frxReport1;
    for (const QString& message : report.messages())
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, message);
    report.clearMessages();
}

// The style, the template, every data set and picture, the titles, then the preview or the silent print. True
// once the bill is shown or the printer took it; false when there is nothing to print (logged); raises on any
// failure, so that nothing incomplete is printed.
bool BillPrinter::printOnce() {
    QString styleName;
    {
        auto lock = m_dm.LockPrintCfg();
        auto& query = m_dm.Query_Print2;
        query.close();
        query.setParams({});
        query.setSql(styleStatement());
        query.open();
        const bool found = query.result().recordCount() > 0;
        if (found)
            styleName = query.result().asString(QStringLiteral("stylename"));
        query.close();
        if (!found) {
            m_out.addRunLog(RunLogKind::Notice, QStringLiteral("打印模板丢失"));
            return false;
        }
    }

    for (int i = 1; i <= 5; ++i)
        m_dm.PrintTable(i)->close();
    auto& report = m_dm.frxReport1;
    report.clear();
    QString printFile, customTitle;
    int flag1 = 0, flag2 = 0, qty = 0;
    if (!readStyle(&printFile, &customTitle, &flag1, &flag2, &qty)) {
        m_out.addRunLog(RunLogKind::Notice, QStringLiteral("打印模板丢失"));
        return false;
    }
    Current.CurStyleFlag1 = flag1;
    Current.CurStyleFlag2 = flag2;
    const auto path = ResolveTemplatePath(printFile);
    if (!path || !QFileInfo(*path).isFile()) {
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("n_pc_common_10013"),
                      (path ? QStringLiteral("打印模板文件不存在：") : QStringLiteral("打印模板文件名无效：")) +
                          qrx::QuotedText(printFile));
        m_out.addRunLog(RunLogKind::Notice, QStringLiteral("打印模板丢失"));
        return false;
    }
    const bool loaded = report.LoadFromFile(*path);
    if (!loaded)
        throw qrx::Error(QStringLiteral("打印模板无法读取：") + printFile + QStringLiteral("（") +
                         report.messages().join(QStringLiteral("；")) + QStringLiteral("）"));
    writeReportMessages();

    const bool pictures = flag1 == 0 && flag2 == 0 && Current.PrintPicFlag > 0;
    const QString condition = Current.CurCondition1;
    // qty ≤ 1 fills data set 1, 2…4 that many, 5 or more all five; pictures only for data sets 1 and 2.
    const int dataSets = std::clamp(qty, 1, 5);
    for (int i = 1; i <= dataSets; ++i) {
        qrx::MemTable& table = *m_dm.PrintTable(i);
        fetchDataSet(table, flag1, flag2, i - 1, condition);
        if (pictures && i <= 2)
            FetchPictures(table);
    }
    sayIfFirstDataSetIsEmpty();
    ApplyMainTitle(report, customTitle);
    ApplyReportTitles(report, customTitle);

    const bool prepared = report.PrepareReport(true);
    const QStringList problems = report.messages();
    writeReportMessages();
    if (!prepared)
        throw qrx::Error(QStringLiteral("报表无法生成：") + printFile +
                         (problems.isEmpty()
                              ? QString()
                              : QStringLiteral("（") + problems.join(QStringLiteral("；")) + QStringLiteral("）")));
    ReportOutput::PrintedJob job;
    if (Current.PreviewInsteadOfPrint) {
        if (m_out.preview)
            m_out.preview(report.PreparedPages());
    } else {
        report.PrintOptions().copies = Current.CurPrintCopies;
        if (m_out.print)
            job = m_out.print(report.PreparedPages(), Current.CurPrintCopies);
    }
    // Journaled as soon as the printer took the bill, before it is watched and reported, so that a kill from here on
    // cannot print it twice; a job the printer then drops leaves the journal again.
    PrintJournal& journal = m_dm.Journal;
    const PrintJournal::Entry bill = printedBill();
    journal.add(bill);
    sayJournalFailure();
    if (!Current.PreviewInsteadOfPrint) {
        try {
            confirmPrinted(job);
        } catch (...) {
            journal.remove(bill.server, bill.accountId, bill.billId);
            sayJournalFailure();
            throw;
        }
    }
    m_out.addRunLog(RunLogKind::Success, styleName);
    if (!job.notice.isEmpty())
        tellOnce(job.notice);
    if (!job.missingPrinter.isEmpty()) {
        const QString notice = QStringLiteral("打印机“%1”未安装，已在“%2”上打印").arg(job.missingPrinter, job.printer);
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, notice);
        m_out.addRunLog(RunLogKind::Notice, notice);
    }
    return true;
}

void BillPrinter::PrintBill() {
    if (Current.CurBillId <= 0 || Current.CurStyleId <= 0)
        return;
    PrintJournal& journal = m_dm.Journal;
    const QString server = JournalServer();
    if (const auto printed = journal.find(server, Current.CurAccountId, Current.CurBillId)) {
        // Printed here before, but the server never heard of it: report it, do not print it again.
        Current.CurStyleFlag1 = printed->styleFlag1;
        Current.CurStyleFlag2 = printed->styleFlag2;
        if (reportBack(*printed)) {
            journal.remove(server, Current.CurAccountId, Current.CurBillId);
            sayJournalFailure();
            m_out.addRunLog(RunLogKind::Notice, QStringLiteral("单据已打印，已重新回报打印结果"));
        }
        return;
    }

    bool printed = false;
    try {
        printed = printOnce();
    } catch (const ServerCallFailure& failure) {
        // Not printed, not reported: the server offers the bill again at its channel's next turn.
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kServerCode, failure.detail());
        m_out.addRunLog(RunLogKind::Failed, QStringLiteral("打印失败！详细信息：") + failure.message());
    } catch (...) {
        const QString message = qrx::exceptionMessage(std::current_exception());
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kPrintCode, message);
        m_out.addRunLog(RunLogKind::Failed, QStringLiteral("打印失败！详细信息：") + message);
    }
    if (printed) {
        const PrintJournal::Entry bill = printedBill();
        if (reportBack(bill)) {
            journal.remove(server, bill.accountId, bill.billId);
            sayJournalFailure();
        }
    }
}
