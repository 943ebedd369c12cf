#pragma once

// Rich text of rich-text views: the RTF the designer stored, turned into the small HTML subset Qt's text layout
// reads (paragraphs, bold, italic, underline, font size). Pictures, tables and fields are dropped.

#include <QByteArray>
#include <QString>
#include <functional>

namespace qrx::report {

QString rtfToHtml(const QByteArray& rtf);

// The rich text with each expression (the text between the delimiters, "[,]" style) replaced by what `expand`
// gives for it, written into the RTF as text, so that the formatting around it applies to the value. `expand`
// receives the expression with its delimiters, decoded from the RTF. Text that is no RTF is expanded as it is.
QByteArray expandRtfExpressions(const QByteArray& rtf, const QString& delimiters,
                                const std::function<QString(const QString&)>& expand);

} // namespace qrx::report
