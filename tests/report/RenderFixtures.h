#pragma once

// Prepared reports built by hand for the renderer, printing and preview tests, and the poppler tools they use.

#include "report/PreparedPage.h"

#include <QStringList>

namespace qrx::report::testing {

// An A4 bill: Chinese title and lines in 宋体/黑体, a table with frames, a picture, a barcode with its caption,
// a check box, a shape and a line.
PreparedPage billPage(const QString& title);
PreparedReport billReport(const QString& title, int pages = 1);

// A coloured picture that a PDF keeps as an image.
QImage samplePicture();

QFont reportFont(const QString& family, double points);

// Runs a command-line tool; empty optional text when the tool is missing. Output is read as UTF-8.
struct ToolResult {
    bool found = false;
    int exitCode = -1;
    QString output;
};
ToolResult runTool(const QString& program, const QStringList& arguments);

} // namespace qrx::report::testing
