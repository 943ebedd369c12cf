#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "report/render/PagePainter.h"
#include "report/render/RenderLog.h"
#include "report/render/ReportExport.h"

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace qrx::report {
namespace {

// A PDF text string that holds any language: UTF-16BE with its byte-order mark, in hex.
QByteArray pdfText(const QString& text) {
    QByteArray hex("<FEFF");
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() + 0x10000, 16).right(4).toUpper();
    return hex + '>';
}

// Qt's PDF writer fixes the producer and has no author or subject. A standard incremental update replaces the
// document information dictionary and leaves every byte Qt wrote as it was.
QByteArray withDocumentInfo(const QByteArray& pdf, const QString& title) {
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt) {
        qCWarning(lcReportRender) << "PDF trailer not found; document information left as written";
        return pdf;
    }
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    const QString tail = QString::fromLatin1(pdf.mid(startAt));
    const auto size = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(trailer);
    const auto root = QRegularExpression(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)")).match(trailer);
    const auto info = QRegularExpression(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R")).match(trailer);
    const auto previous = QRegularExpression(QStringLiteral("startxref\\s+(\\d+)")).match(tail);
    if (!size.hasMatch() || !root.hasMatch() || !info.hasMatch() || !previous.hasMatch()) {
        qCWarning(lcReportRender) << "PDF trailer not understood; document information left as written";
        return pdf;
    }
    QByteArray update = pdf;
    if (!update.endsWith('\n'))
        update += '\n';
    const qsizetype objectAt = update.size();
    const QByteArray infoObject = info.captured(1).toLatin1();
    update += infoObject + " 0 obj\n<<\n/Title " + pdfText(title) + "\n/Author " + pdfText(QStringLiteral("QRX")) +
              "\n/Creator " + pdfText(QStringLiteral("QRX")) + "\n/Producer " + pdfText(QStringLiteral("QRX")) +
              "\n/Subject " + pdfText(QStringLiteral("QRX PDF export")) + "\n/CreationDate (D:" +
              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
              "Z)\n>>\nendobj\n";
    const qsizetype xrefAt = update.size();
    update += "xref\n" + infoObject + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Info " + infoObject + " 0 R\n/Root " +
              root.captured(1).toLatin1() + "\n/Prev " + previous.captured(1).toLatin1() + "\n>>\nstartxref\n" +
              QByteArray::number(xrefAt) + "\n%%EOF\n";
    return update;
}

} // namespace

void exportPdf(const PreparedReport& report, const QString& fileName) {
    if (report.pages.empty())
        throw Error(QStringLiteral("报表没有页面，无法导出：") + fileName);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(report.reportName);
        writer.setCreator(QStringLiteral("QRX"));
        writer.setPageLayout(pageLayoutOf(report.pages.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw Error(QStringLiteral("无法生成PDF文件：") + fileName);
        for (size_t i = 0; i < report.pages.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(pageLayoutOf(report.pages[i]));
                writer.newPage();
            }
            painter.save();
            painter.scale(unitScale(writer), unitScale(writer));
            paintPage(report.pages[i], painter);
            painter.restore();
        }
        painter.end();
    }
    SafeFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("无法写入文件：") + fileName + QStringLiteral("（") + file.errorString() +
                    QStringLiteral("）"));
    const QByteArray pdf = withDocumentInfo(buffer.data(), report.reportName);
    if (file.write(pdf) != pdf.size() || !file.commit())
        throw Error(QStringLiteral("无法写入文件：") + fileName + QStringLiteral("（") + file.errorString() +
                    QStringLiteral("）"));
}

} // namespace qrx::report
