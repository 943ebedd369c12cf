#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// The export of a grid list to a file: what is exported, the file kinds, and the writers.

// The kinds, by the save dialog's filter index (1-based).
enum class GridExportKind { Xlsx = 1, Xls = 2, Text = 3, Html = 4, Xml = 5 };

struct GridExportKindInfo {
    GridExportKind kind;
    QString filter;    // the save dialog's filter entry
    QString extension; // written without the dot
};
const std::vector<GridExportKindInfo>& GridExportKinds();
// The kind of a filter index; indices outside 1..5 give the workbook, the dialog's first entry.
GridExportKind GridExportKindOf(int filterIndex);

// The cells of an export: the visible columns' captions and, per exported row, the displayed texts. A value of
// a number column is written as a number where the kind has numbers.
struct GridExportTable {
    QString sheetName;
    QStringList headers;
    std::vector<bool> numeric; // per column
    std::vector<QStringList> rows;
};

// The proposed file name: caption, "_" + tab caption when the grid sits on a tab page, "_" + YYYYMMDDHHMMSS.
QString GridExportBaseName(const QString& formCaption, const QString& tabCaption, const QDateTime& now);

// The name the file is written under: the chosen name (trimmed) with its extension replaced by the kind's
// (or the kind's added when it has none).
QString GridExportTargetName(const QString& chosenName, GridExportKind kind);

// Writes the table to path in the kind's format, replacing an existing file only once the new one is complete.
// Raises qrx::Error when the file cannot be written.
void WriteGridExport(const GridExportTable& table, const QString& path, GridExportKind kind);

// The format texts (tests and the writer share them).
QByteArray GridExportText(const GridExportTable& table);    // UTF-8 with BOM, "," between values, CR LF lines
QByteArray GridExportHtml(const GridExportTable& table);    // UTF-8 HTML table
QByteArray GridExportXml(const GridExportTable& table);     // UTF-8 XML, one element per row and cell
QByteArray GridExportXls2003(const GridExportTable& table); // SpreadsheetML 2003 workbook
