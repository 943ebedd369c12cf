#pragma once

// Rendering templates over JSON data for the page tests, and the checks made on what comes out.

#include "report/PreparedPage.h"

#include <QImage>
#include <QStringList>
#include <optional>

namespace qrx::report::testing {

struct RenderedTemplate {
    PreparedReport report;
    QStringList messages;
    bool prepared = false;
};

// Prepares a template over the data sets of a JSON document (see tools/render-template); empty json: no data.
RenderedTemplate renderTemplate(const QString& fr3File, const QByteArray& json = {});

// Our own templates and their reference images in the source tree.
QString ownTemplate(const QString& name);
QString referenceImage(const QString& name);
QByteArray readAll(const QString& fileName);

// The share of pixels whose grey levels differ by more than a quarter of the range (0 when alike, 1 when the
// sizes differ).
double differingShare(const QImage& actual, const QImage& expected);

// The texts zbar reads in an image (one per symbol), or nullopt when zbarimg is not installed.
std::optional<QStringList> decodeBarcodes(const QImage& image);

// A page region in pixels at the given resolution, with a white margin around it.
QImage cropUnits(const QImage& page, const QRectF& units, double dpi, double marginUnits = 12);

// Texts on the pages that report a failure (expression errors, conversion errors, barcode errors).
QStringList errorTextsOn(const PreparedReport& report);

// Items of a template object across the report.
template <typename Item> std::vector<const Item*> itemsNamed(const PreparedReport& report, const QString& name) {
    std::vector<const Item*> out;
    for (const PreparedPage& page : report.pages) {
        for (const PageItem& item : page.items) {
            if (auto* it = std::get_if<Item>(&item); it && it->objectName == name)
                out.push_back(it);
        }
    }
    return out;
}

} // namespace qrx::report::testing
