#pragma once

// What the report engine takes from one template and prepares from it at most. Templates come from the server,
// so each bound keeps a broken or hostile one from exhausting the stack, the memory or the operator's time; real
// templates stay far below them. A template past a bound is refused or its report is not prepared, with a message
// that names the bound.

#include <QString>
#include <QtGlobal>

namespace qrx::report::limits {

// Reading a template.
constexpr qsizetype MaxTemplateBytes = 32 * 1024 * 1024;
constexpr int MaxTemplateNesting = 256;         // elements within elements
constexpr qsizetype MaxTemplateNodes = 500'000; // elements and attributes together

// Expressions: characters of one expression, and its brackets, unary operators and calls within each other.
constexpr qsizetype MaxExpressionLength = 65'536;
constexpr int MaxExpressionDepth = 200;

// Texts: the width and the precision of a format specifier ("%8.2f"), and the characters of any one text an
// expression, a format or a memo makes.
constexpr int MaxFormatWidth = 1'000;
constexpr int MaxFormatPrecision = 1'000;
constexpr qsizetype MaxTextLength = 1'000'000;

// Preparing a report.
constexpr int MaxBandRows = 100'000; // RowCount of a data band
constexpr int MaxPreparedPages = 10'000;
constexpr qsizetype MaxPreparedItems = 250'000;   // printed objects over all pages
constexpr qint64 MaxPrepareSteps = 20'000'000;    // rows, bands, objects and expression terms worked through
constexpr double MaxPaperMm = 5'080;              // a paper side (200 inches, the largest PDF page)
constexpr qsizetype MaxPreparedText = 64'000'000; // characters of the printed texts over all pages
constexpr int MaxSubreportDepth = 8;              // subreports within subreports

// Pictures are decoded and kept at no more pixels than their box shows at this resolution (print quality), so
// memory and documents follow the boxes, not the size of the files given.
constexpr double MaxPictureDpi = 300;

// Raised when a template passes one of these bounds while its report is prepared; nothing of it is then printed.
struct LimitReached {
    QString reason;
};

} // namespace qrx::report::limits
