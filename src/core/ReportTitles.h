#pragma once

// The custom title of a print style put into a loaded report before it is prepared: the main title object
// "Title", the further titles "Title1" to "Title4", and otherwise a title memo added to every page.
// Works on the report in memory only; the template file is never written.

#include <QString>

namespace qrx::report {
class TfrxReport;
}

// Main-title step: "Title", when the report has it, becomes visible and its whole text becomes the title.
void ApplyMainTitle(qrx::report::TfrxReport& report, const QString& customTitle);

// Fills empty "Title1".."Title4" and, when the report has no title object of its own and not exactly one usable
// master-data band, adds a centred bold title memo to each page.
void ApplyReportTitles(qrx::report::TfrxReport& report, const QString& customTitle);
