#include "setup/GridExport.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <xlsxwriter.h>

const std::vector<GridExportKindInfo>& GridExportKinds() {
    static const std::vector<GridExportKindInfo> kinds{
        {GridExportKind::Xlsx, QStringLiteral("Excel2007 文件(*.xlsx)"), QStringLiteral("xlsx")},
        {GridExportKind::Xls, QStringLiteral("Excel2003 文件(*.xls)"), QStringLiteral("xls")},
        {GridExportKind::Text, QStringLiteral("文本文件(*.txt)"), QStringLiteral("txt")},
        {GridExportKind::Html, QStringLiteral("HTML文件(*.html)"), QStringLiteral("html")},
        {GridExportKind::Xml, QStringLiteral("XML文件(*.xml)"), QStringLiteral("xml")},
    };
    return kinds;
}

GridExportKind GridExportKindOf(int filterIndex) {
    return filterIndex >= 1 && filterIndex <= 5 ? GridExportKind(filterIndex) : GridExportKind::Xlsx;
}

static QString extensionOf(GridExportKind kind) {
    return GridExportKinds().at(size_t(int(kind) - 1)).extension;
}

QString GridExportBaseName(const QString& formCaption, const QString& tabCaption, const QDateTime& now) {
    QString name = formCaption;
    if (!tabCaption.isEmpty())
        name += QLatin1Char('_') + tabCaption;
    return name + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString GridExportTargetName(const QString& chosenName, GridExportKind kind) {
    const QString name = chosenName.trimmed();
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? name.left(dot) : name;
    return stem + QLatin1Char('.') + extensionOf(kind);
}

namespace {

QString xmlEscaped(const QString& text) {
    QString out = text.toHtmlEscaped(); // &, <, >, "
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

// XML 1.0 admits no control characters but tab, LF and CR.
QString xmlText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            clean += c;
    return xmlEscaped(clean);
}

void saveBytes(const QString& path, const QByteArray& bytes) {
    qrx::WriteFileWhole(path, bytes);
}

QString sheetNameOf(const GridExportTable& table) {
    QString name = table.sheetName;
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        name.remove(c);
    name = name.left(31);
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

QByteArray xlsxBytes(const GridExportTable& table) {
    QTemporaryDir work;
    if (!work.isValid())
        throw qrx::Error(QStringLiteral("无法创建临时文件夹：%1").arg(work.errorString()));
    const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("export.xlsx")));
    const QByteArray tmpdir = QFile::encodeName(work.path());
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook)
        throw qrx::Error(QStringLiteral("无法创建工作簿"));
    const QByteArray sheetName = sheetNameOf(table).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.constData());
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (int c = 0; c < table.headers.size(); ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), table.headers[c].toUtf8().constData(), bold);
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 18, nullptr);
    }
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const QStringList& row = table.rows[r];
        for (int c = 0; c < row.size(); ++c) {
            const auto excelRow = lxw_row_t(r + 1);
            bool ok = false;
            const double number =
                c < int(table.numeric.size()) && table.numeric[size_t(c)] ? row[c].toDouble(&ok) : 0.0;
            if (ok)
                worksheet_write_number(sheet, excelRow, lxw_col_t(c), number, nullptr);
            else if (!row[c].isEmpty())
                worksheet_write_string(sheet, excelRow, lxw_col_t(c), row[c].toUtf8().constData(), nullptr);
        }
    }
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR)
        throw qrx::Error(QStringLiteral("工作簿写入失败：%1").arg(QString::fromUtf8(lxw_strerror(rc))));
    QFile file(work.filePath(QStringLiteral("export.xlsx")));
    if (!file.open(QIODevice::ReadOnly))
        throw qrx::Error(QStringLiteral("工作簿写入失败：%1").arg(file.errorString()));
    return file.readAll();
}

} // namespace

QByteArray GridExportText(const GridExportTable& table) {
    QString text = table.headers.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const QStringList& row : table.rows)
        text += row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray GridExportHtml(const GridExportTable& table) {
    QString html = QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>") +
                   xmlEscaped(table.sheetName) +
                   QStringLiteral("</title>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\" "
                                  "cellpadding=\"3\">\r\n<tr>");
    for (const QString& h : table.headers)
        html += QStringLiteral("<th>") + xmlEscaped(h) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\r\n");
    for (const QStringList& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& v : row)
            html += QStringLiteral("<td>") + (v.isEmpty() ? QStringLiteral("&nbsp;") : xmlEscaped(v)) +
                    QStringLiteral("</td>");
        html += QStringLiteral("</tr>\r\n");
    }
    html += QStringLiteral("</table>\r\n</body>\r\n</html>\r\n");
    return html.toUtf8();
}

QByteArray GridExportXml(const GridExportTable& table) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Grid name=\"") +
                  xmlText(table.sheetName) + QStringLiteral("\">\r\n");
    for (const QStringList& row : table.rows) {
        xml += QStringLiteral("  <Row>\r\n");
        for (int c = 0; c < row.size(); ++c)
            xml += QStringLiteral("    <Cell column=\"") + xmlText(table.headers.value(c)) + QStringLiteral("\">") +
                   xmlText(row[c]) + QStringLiteral("</Cell>\r\n");
        xml += QStringLiteral("  </Row>\r\n");
    }
    xml += QStringLiteral("</Grid>\r\n");
    return xml.toUtf8();
}

QByteArray GridExportXls2003(const GridExportTable& table) {
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
                       "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
                       " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
                       " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
                       " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
                       " <Styles>\r\n  <Style ss:ID=\"Header\"><Font ss:Bold=\"1\"/></Style>\r\n </Styles>\r\n"
                       " <Worksheet ss:Name=\"");
    xml += xmlText(sheetNameOf(table)) + QStringLiteral("\">\r\n  <Table>\r\n   <Row>\r\n");
    for (const QString& h : table.headers)
        xml += QStringLiteral("    <Cell ss:StyleID=\"Header\"><Data ss:Type=\"String\">") + xmlText(h) +
               QStringLiteral("</Data></Cell>\r\n");
    xml += QStringLiteral("   </Row>\r\n");
    for (const QStringList& row : table.rows) {
        xml += QStringLiteral("   <Row>\r\n");
        for (int c = 0; c < row.size(); ++c) {
            bool ok = false;
            if (c < int(table.numeric.size()) && table.numeric[size_t(c)])
                row[c].toDouble(&ok);
            xml += QStringLiteral("    <Cell><Data ss:Type=\"") +
                   (ok ? QStringLiteral("Number") : QStringLiteral("String")) + QStringLiteral("\">") +
                   xmlText(row[c]) + QStringLiteral("</Data></Cell>\r\n");
        }
        xml += QStringLiteral("   </Row>\r\n");
    }
    xml += QStringLiteral("  </Table>\r\n </Worksheet>\r\n</Workbook>\r\n");
    return xml.toUtf8();
}

void WriteGridExport(const GridExportTable& table, const QString& path, GridExportKind kind) {
    switch (kind) {
    case GridExportKind::Xlsx:
        return saveBytes(path, xlsxBytes(table));
    case GridExportKind::Xls:
        return saveBytes(path, GridExportXls2003(table));
    case GridExportKind::Text:
        return saveBytes(path, GridExportText(table));
    case GridExportKind::Html:
        return saveBytes(path, GridExportHtml(table));
    case GridExportKind::Xml:
        return saveBytes(path, GridExportXml(table));
    }
}
