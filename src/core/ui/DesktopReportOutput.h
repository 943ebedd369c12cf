#pragma once

#include "core/ReportOutput.h"

class QWidget;

// The report engine's preview (modal over parent while it lives), silent printing through CUPS and the watch on the
// job, and the desktop's handler for a template file. The run log is the caller's to add.
ReportOutput DesktopReportOutput(QWidget* parent);
