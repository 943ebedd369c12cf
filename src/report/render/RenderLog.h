#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the renderer, the exports and printing.
Q_DECLARE_LOGGING_CATEGORY(lcReportRender)
