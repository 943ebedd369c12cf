#include "report/render/RenderLog.h"

Q_LOGGING_CATEGORY(lcReportRender, "qrx.report.render")
