#include "report/render/ReferenceDevice.h"

#include "report/PreparedPage.h"

namespace qrx::report {

const ReferenceDevice& ReferenceDevice::instance() {
    static const ReferenceDevice device;
    return device;
}

int ReferenceDevice::metric(PaintDeviceMetric metric) const {
    constexpr int side = 100000; // large enough for any page; only layout widths matter
    switch (metric) {
    case PdmWidth:
    case PdmHeight:
        return side;
    case PdmWidthMM:
    case PdmHeightMM:
        return static_cast<int>(side / UnitsPerMm);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return static_cast<int>(UnitsPerInch);
    case PdmNumColors:
        return 0x7fffffff;
    case PdmDepth:
        return 32;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}

} // namespace qrx::report
