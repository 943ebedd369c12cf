// Barcodes through zint: the template's type names map to zint symbologies; the symbol comes back as vector
// rectangles (hexagons and circles for MaxiCode), which are scaled into the item's box.

#include "report/render/Barcode.h"
#include "report/render/ItemPainters.h"
#include "report/render/ReferenceDevice.h"
#include "report/render/RenderLog.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <zint.h>

namespace qrx::report {
namespace {

struct Symbology {
    int id = 0;
    bool matrix = false; // 2D: modules keep their aspect ratio
    bool gs1 = false;    // data carries GS1 application identifiers in parentheses
    int checkLength = 0; // EAN/UPC: length of the data with its check digit
};

// Keys: the type name lower-cased without the "bc" prefix and without underscores.
const QHash<QString, Symbology>& symbologies() {
    static const QHash<QString, Symbology> table = {
        {QStringLiteral("code25interleaved"), {BARCODE_C25INTER}},
        {QStringLiteral("code25industrial"), {BARCODE_C25IND}},
        {QStringLiteral("code25matrix"), {BARCODE_C25STANDARD}},
        {QStringLiteral("code39"), {BARCODE_CODE39}},
        {QStringLiteral("code39extended"), {BARCODE_EXCODE39}},
        {QStringLiteral("code128"), {BARCODE_CODE128}},
        {QStringLiteral("code128a"), {BARCODE_CODE128}},
        {QStringLiteral("code128b"), {BARCODE_CODE128B}},
        {QStringLiteral("code128c"), {BARCODE_CODE128}},
        {QStringLiteral("code93"), {BARCODE_CODE93}},
        {QStringLiteral("code93extended"), {BARCODE_CODE93}},
        {QStringLiteral("codemsi"), {BARCODE_MSI_PLESSEY}},
        {QStringLiteral("codepostnet"), {BARCODE_POSTNET}},
        {QStringLiteral("codecodabar"), {BARCODE_CODABAR}},
        {QStringLiteral("codabar"), {BARCODE_CODABAR}},
        {QStringLiteral("codeean8"), {BARCODE_EANX, false, false, 8}},
        {QStringLiteral("codeean13"), {BARCODE_EANX, false, false, 13}},
        {QStringLiteral("codeupca"), {BARCODE_UPCA, false, false, 12}},
        {QStringLiteral("codeupce"), {BARCODE_UPCE, false, false, 8}},
        {QStringLiteral("codeupce0"), {BARCODE_UPCE, false, false, 8}},
        {QStringLiteral("codeupce1"), {BARCODE_UPCE, false, false, 8}},
        {QStringLiteral("codeupcsupp2"), {BARCODE_EANX}},
        {QStringLiteral("codeupcsupp5"), {BARCODE_EANX}},
        {QStringLiteral("codeean128"), {BARCODE_GS1_128, false, true}},
        {QStringLiteral("codeean128a"), {BARCODE_GS1_128, false, true}},
        {QStringLiteral("codeean128b"), {BARCODE_GS1_128, false, true}},
        {QStringLiteral("codeean128c"), {BARCODE_GS1_128, false, true}},
        {QStringLiteral("codegs1128"), {BARCODE_GS1_128, false, true}},
        {QStringLiteral("codeitf14"), {BARCODE_ITF14}},
        {QStringLiteral("codeplessey"), {BARCODE_PLESSEY}},
        {QStringLiteral("codepharmacode"), {BARCODE_PHARMA}},
        {QStringLiteral("codeintelligentmail"), {BARCODE_USPS_IMAIL}},
        {QStringLiteral("codeuspsintelligentmail"), {BARCODE_USPS_IMAIL}},
        {QStringLiteral("codegs1databar"), {BARCODE_DBAR_OMN, false, true}},
        {QStringLiteral("codeqr"), {BARCODE_QRCODE, true}},
        {QStringLiteral("codemicroqr"), {BARCODE_MICROQR, true}},
        {QStringLiteral("codedatamatrix"), {BARCODE_DATAMATRIX, true}},
        {QStringLiteral("codepdf417"), {BARCODE_PDF417, true}},
        {QStringLiteral("codeaztec"), {BARCODE_AZTEC, true}},
        {QStringLiteral("codemaxicode"), {BARCODE_MAXICODE, true}},
    };
    return table;
}

const Symbology* symbologyOf(const QString& barType) {
    QString key = barType.trimmed().toLower();
    if (key.startsWith(QLatin1String("bc")))
        key.remove(0, 2);
    key.remove(QLatin1Char('_'));
    const auto it = symbologies().constFind(key);
    return it == symbologies().cend() ? nullptr : &*it;
}

int eanCheckDigit(const QString& digits) {
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits.at(digits.size() - 1 - i).digitValue();
        sum += (i % 2 == 0) ? d * 3 : d;
    }
    return (10 - sum % 10) % 10;
}

bool allDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

struct Encoded {
    Symbol symbol;
    QString error;
};

Encoded encode(const BarcodeItem& item) {
    Encoded result;
    const Symbology* symbology = symbologyOf(item.type);
    if (!symbology) {
        result.error = QStringLiteral("不支持的条码类型：") + item.type;
        return result;
    }
    QString data = item.data;
    if (symbology->checkLength > 0 && allDigits(data) && data.size() == symbology->checkLength) {
        // Data with its check digit: recompute it when asked, otherwise it must be right. zint takes the
        // digits without it (it reads eight EAN digits as a short EAN-13).
        const QString body = data.left(data.size() - 1);
        const int expected = symbology->id == BARCODE_UPCE ? -1 : eanCheckDigit(body);
        if (item.calcChecksum || expected == data.back().digitValue())
            data = body;
        else if (symbology->id == BARCODE_EANX && expected >= 0)
            return {nullptr, QStringLiteral("条码校验位错误：") + item.data};
    }
    result.symbol.reset(ZBarcode_Create());
    if (!result.symbol) {
        result.error = QStringLiteral("条码无法生成");
        return result;
    }
    zint_symbol* s = result.symbol.get();
    s->symbology = symbology->id;
    s->show_hrt = 0; // the caption is drawn with the item's font, below the bars
    if (item.showText)
        s->guard_descent = 0;
    // 2D codes carry the UTF-8 bytes as they are (what phone scanners expect); 1D codes take Latin-1 text.
    s->input_mode = symbology->gs1 ? (GS1_MODE | GS1PARENS_MODE) : (symbology->matrix ? DATA_MODE : UNICODE_MODE);
    if (item.calcChecksum && (symbology->id == BARCODE_CODE39 || symbology->id == BARCODE_C25INTER ||
                              symbology->id == BARCODE_C25IND || symbology->id == BARCODE_C25STANDARD))
        s->option_2 = 1;
    const QByteArray bytes = data.toUtf8();
    const int code =
        ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()));
    if (code < ZINT_ERROR)
        return result;
    result.error = QStringLiteral("条码数据无效：") + QString::fromUtf8(s->errtxt);
    result.symbol.reset();
    return result;
}

QColor zintColour(int colour, const QColor& foreground) {
    static const QColor colours[] = {Qt::cyan,   Qt::blue,  Qt::magenta, Qt::red,
                                     Qt::yellow, Qt::green, Qt::black,   Qt::white};
    return colour >= 1 && colour <= 8 ? colours[colour - 1] : foreground;
}

double zoomOf(const BarcodeItem& item) {
    return item.zoom > 0 ? item.zoom : 1.0;
}

// Linear symbols: bars of barsLength from the area's left edge, as high as the area. 2D symbols (barsLength 0):
// square modules, as large as the area allows, centred.
void drawSymbol(QPainter& painter, const zint_vector& vector, const QRectF& area, double barsLength,
                const QColor& colour) {
    if (vector.width <= 0 || vector.height <= 0 || area.isEmpty())
        return;
    double sx = area.width() / vector.width;
    double sy = area.height() / vector.height;
    QPointF origin = area.topLeft();
    if (barsLength > 0) {
        double left = vector.width;
        double right = 0;
        for (const zint_vector_rect* r = vector.rectangles; r; r = r->next) {
            left = std::min<double>(left, r->x);
            right = std::max<double>(right, r->x + r->width);
        }
        if (right > left) {
            sx = barsLength / (right - left);
            origin.rx() -= left * sx;
        }
    } else {
        sx = sy = std::min(sx, sy);
        origin += QPointF((area.width() - vector.width * sx) / 2, (area.height() - vector.height * sy) / 2);
    }
    // One path per colour keeps the PDF small and the bars seamless.
    QHash<int, QPainterPath> paths;
    for (const zint_vector_rect* r = vector.rectangles; r; r = r->next) {
        QPainterPath& path = paths[r->colour];
        path.setFillRule(Qt::WindingFill);
        path.addRect(origin.x() + r->x * sx, origin.y() + r->y * sy, r->width * sx, r->height * sy);
    }
    for (const zint_vector_hexagon* h = vector.hexagons; h; h = h->next) {
        QPainterPath& path = paths[-1];
        path.setFillRule(Qt::WindingFill);
        const double radius = h->diameter / 2;
        QPolygonF hexagon;
        for (int i = 0; i < 6; ++i) {
            const double angle = (60.0 * i + 30.0 + h->rotation) * M_PI / 180.0;
            hexagon << QPointF(origin.x() + (h->x + radius * std::cos(angle)) * sx,
                               origin.y() + (h->y + radius * std::sin(angle)) * sy);
        }
        path.addPolygon(hexagon);
        path.closeSubpath();
    }
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        painter.fillPath(*it, zintColour(it.key(), colour));
    for (const zint_vector_circle* c = vector.circles; c; c = c->next) {
        const QPointF centre(origin.x() + c->x * sx, origin.y() + c->y * sy);
        const QColor ring = c->colour ? Qt::white : colour;
        const double rx = c->diameter / 2 * sx;
        const double ry = c->diameter / 2 * sy;
        if (c->width > 0) {
            painter.setPen(QPen(ring, c->width * sx));
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ring);
        }
        painter.drawEllipse(centre, rx, ry);
    }
    painter.setBrush(Qt::NoBrush);
}

} // namespace

QString barcodeError(const BarcodeItem& item) {
    if (item.data.isEmpty())
        return {};
    return encode(item).error;
}

double linearBarcodeLength(const BarcodeItem& item) {
    const Symbology* symbology = symbologyOf(item.type);
    if (item.data.isEmpty() || !symbology || symbology->matrix)
        return 0;
    const Encoded encoded = encode(item);
    return encoded.symbol ? encoded.symbol->width * zoomOf(item) : 0;
}

void drawBarcode(QPainter& painter, const BarcodeItem& item) {
    drawFill(painter, item.rect, item.fill);
    if (!item.data.isEmpty() && item.rect.isValid()) {
        Encoded encoded = encode(item);
        if (!encoded.error.isEmpty()) {
            qCWarning(lcReportRender).noquote() << item.objectName << item.type << encoded.error;
            drawPlainText(painter, item.rect, encoded.error, item.font, Qt::red, Qt::AlignCenter);
        } else if (ZBarcode_Buffer_Vector(encoded.symbol.get(), 0) < ZINT_ERROR && encoded.symbol->vector) {
            const Symbology* symbology = symbologyOf(item.type);
            const int rotation = ((item.rotation % 360) + 360) % 360 / 90 * 90;
            const bool sideways = rotation == 90 || rotation == 270;
            const QSizeF box = sideways ? item.rect.size().transposed() : item.rect.size();
            QString caption;
            if (item.showText) {
                caption = QString::fromUtf8(reinterpret_cast<const char*>(encoded.symbol->text));
                if (caption.isEmpty())
                    caption = item.data;
            }
            const double captionHeight =
                caption.isEmpty() ? 0.0 : QFontMetricsF(item.font, &ReferenceDevice::instance()).height();
            painter.save();
            painter.translate(item.rect.center());
            painter.rotate(-rotation);
            painter.translate(-box.width() / 2, -box.height() / 2);
            const double barsLength = symbology->matrix ? 0.0 : encoded.symbol->width * zoomOf(item);
            const QRectF bars(0, 0, box.width(), std::max(box.height() - captionHeight, box.height() / 2));
            drawSymbol(painter, *encoded.symbol->vector, bars, barsLength, item.color);
            if (!caption.isEmpty())
                drawPlainText(painter,
                              QRectF(0, bars.bottom(), std::max(box.width(), barsLength), box.height() - bars.height()),
                              caption, item.font, item.color, Qt::AlignHCenter | Qt::AlignTop);
            painter.restore();
        }
    }
    drawFrame(painter, item.rect, item.frame);
}

} // namespace qrx::report
