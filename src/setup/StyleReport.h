#pragma once

#include "core/ReportOutput.h"

#include <QString>

class TClt_DM1;

// Opens a print style with the server's sample data (bill id 0): mode 0 previews it (or prints it at once on a
// station set to print, on the template's printer with its own copies), any other mode hands its template to the
// editor. Failures end the run with an error-log line; nothing is raised.
void OpenStyleReport(TClt_DM1& dm, const ReportOutput& out, int mode, const QString& condition, int styleId);
