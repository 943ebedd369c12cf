#pragma once

#include <QPaintDevice>

namespace qrx::report {

// A paint device of 96 dots per inch that is never painted on: text is laid out against it, so one report unit
// is one layout pixel and lines break at the same places on screen, paper, PDF and images.
class ReferenceDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return nullptr; }

    static const ReferenceDevice& instance();

protected:
    int metric(PaintDeviceMetric metric) const override;
};

} // namespace qrx::report
