#pragma once

// Rich text of rich-text views: the RTF the designer stored, turned into the small HTML subset Qt's text layout
// reads (paragraphs, bold, italic, underline, font size). Pictures, tables and fields are dropped.

#include <QByteArray>
#include <QString>

namespace qrx::report {

QString rtfToHtml(const QByteArray& rtf);

} // namespace qrx::report
