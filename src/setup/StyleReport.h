#pragma once

#include "report/PreparedPage.h"

#include <QString>
#include <functional>

class QWidget;
class TClt_DM1;

// Where a print style opened from the style list goes: the preview (modal), a silent print on the template's
// printer with its own copies, or the template file handed to an editor outside the program (true when one opened).
struct StyleReportOutput {
    std::function<void(const qrx::report::PreparedReport&)> preview;
    std::function<void(const qrx::report::PreparedReport&)> print;
    std::function<bool(const QString& templatePath)> design;
};

// The report engine's preview and silent printing, and the desktop's handler for the template file.
StyleReportOutput DefaultStyleReportOutput(QWidget* parent);

// Opens a print style with the server's sample data (bill id 0): mode 0 previews it (or prints it at once on a
// station set to print), any other mode hands its template to the editor. Failures end the run with an error-log
// line; nothing is raised.
void OpenStyleReport(TClt_DM1& dm, const StyleReportOutput& out, int mode, const QString& condition, int styleId);
