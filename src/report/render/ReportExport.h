#pragma once

#include "report/PreparedPage.h"

#include <QImage>
#include <QStringList>

namespace qrx::report {

// Writes the report as a PDF (text stays text, pictures stay pictures; paper per page) with "QRX" as author,
// creator and producer and "QRX PDF export" as subject. Throws qrx::Error when the file cannot be written.
void exportPdf(const PreparedReport& report, const QString& fileName);

enum class ImageFormat { Png, Tiff, Bmp, Gif, Jpeg };

// The usual file extension of a format, without the dot ("png", "tiff", "bmp", "gif", "jpg").
QString imageExtension(ImageFormat format);

// The files an image export writes: the name as given for a single page; for more pages the page number is
// put before the extension ("bill.png" gives "bill_1.png", "bill_2.png", …).
QStringList imageFileNames(const QString& fileName, int pageCount);

// One page as a picture on white paper, at the given resolution in dots per inch.
QImage renderPageImage(const PreparedPage& page, double dpi = 96);

// Writes every page as a picture (JPEG with quality 95) and returns the files written. Throws qrx::Error when a
// file cannot be written or the report has no pages.
QStringList exportImages(const PreparedReport& report, const QString& fileName, ImageFormat format, double dpi = 96);

} // namespace qrx::report
