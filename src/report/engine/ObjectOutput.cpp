#include "report/engine/ObjectOutput.h"

#include "platform/Error.h"
#include "report/engine/PageBands.h"
#include "report/engine/PrepareRun.h"
#include "report/engine/ReportValues.h"
#include "report/engine/RtfText.h"
#include "report/engine/TextMeasure.h"
#include "report/expr/Expression.h"
#include "report/model/PictureFit.h"
#include "report/model/TfrxBands.h"
#include "report/model/TfrxViews.h"
#include "report/render/Barcode.h"
#include "report/render/PagePainter.h"

#include <QRegularExpression>
#include <cmath>

namespace qrx::report {

namespace {

Qt::PenStyle penStyleOf(TfrxFrameStyle style) {
    switch (style) {
    case TfrxFrameStyle::Dash:
        return Qt::DashLine;
    case TfrxFrameStyle::Dot:
        return Qt::DotLine;
    case TfrxFrameStyle::DashDot:
        return Qt::DashDotLine;
    case TfrxFrameStyle::DashDotDot:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

FrameStyle frameOf(const TfrxFrame& frame) {
    FrameStyle out;
    out.sides = frame.typ & 15;
    out.width = frame.width;
    out.color = frame.color;
    out.style = penStyleOf(frame.style);
    out.doubleLine = frame.style == TfrxFrameStyle::Double;
    return out;
}

CheckStyle checkStyleOf(TfrxCheckStyle s) {
    return CheckStyle(int(s));
}

QString stripHtmlTags(const QString& text) {
    static const QRegularExpression tags(QStringLiteral("</?(b|i|u|s|sub|sup|font)(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.remove(tags);
    return out;
}

// Dot-matrix templates are drawn on a grid of 10 characters an inch: 12-point Courier New (0.6 em wide) keeps
// their text in its columns.
constexpr double DotMatrixCellWidth = UnitsPerInch / 10;

QFont dotMatrixFont(const TfrxFont& templateFont) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(12);
    font.setBold(templateFont.style & fsBold);
    font.setItalic(templateFont.style & fsItalic);
    font.setUnderline(templateFont.style & fsUnderline);
    return font;
}

// How a memo's text is drawn, apart from the text and its box.
TextItem textStyleOf(const TfrxCustomMemoView& memo, bool dotMatrix) {
    const TfrxFont& font = memo.effectiveFont();
    TextItem t;
    t.html = memo.allowHTMLTags;
    t.font = dotMatrix ? dotMatrixFont(font) : font.toQFont();
    t.color = font.color;
    t.fill = memo.fill;
    t.frame = frameOf(memo.frame);
    const Qt::Alignment h = memo.hAlign == TfrxHAlign::Right    ? Qt::AlignRight
                            : memo.hAlign == TfrxHAlign::Center ? Qt::AlignHCenter
                                                                : Qt::AlignLeft;
    const Qt::Alignment v = memo.vAlign == TfrxVAlign::Bottom   ? Qt::AlignBottom
                            : memo.vAlign == TfrxVAlign::Center ? Qt::AlignVCenter
                                                                : Qt::AlignTop;
    t.alignment = h | v;
    t.justify = memo.hAlign == TfrxHAlign::Block;
    t.wordWrap = memo.wordWrap;
    t.gapX = memo.gapX;
    t.gapY = memo.gapY;
    t.rotation = memo.rotation;
    t.lineSpacing = memo.lineSpacing;
    if (dotMatrix)
        t.gapX = t.gapY = t.lineSpacing = 0; // a dot-matrix printer prints whole characters in whole cells
    t.clip = memo.clipped;
    t.objectName = memo.name();
    return t;
}

// A dot-matrix memo's box spans whole character cells.
QRectF onWholeCells(const QRectF& rect) {
    const double left = std::round(rect.left() / DotMatrixCellWidth) * DotMatrixCellWidth;
    const double right = std::round(rect.right() / DotMatrixCellWidth) * DotMatrixCellWidth;
    return QRectF(left, rect.top(), std::max(right - left, DotMatrixCellWidth), rect.height());
}

// Linear symbols are as long as their modules at the zoom: the object grows (or shrinks) from its left edge, or
// downwards when turned sideways.
void fitBarcodeLength(const BarcodeItem& b, QRectF& rect) {
    if (const double length = linearBarcodeLength(b); length > 0) {
        if ((((b.rotation % 360) + 360) % 360 / 90) % 2 == 1)
            rect.setHeight(length);
        else
            rect.setWidth(length);
    }
}

LineItem lineItemOf(const TfrxCustomLineView& line) {
    LineItem l;
    l.width = line.frame.width;
    l.color = line.frame.color;
    l.style = penStyleOf(line.frame.style);
    l.objectName = line.name();
    return l;
}

ShapeItem shapeItemOf(const TfrxShapeView& shape) {
    ShapeItem s;
    s.kind = ShapeKind(int(shape.shape));
    s.curve = shape.curve;
    s.penWidth = shape.frame.width;
    s.penColor = shape.frame.color;
    s.fill = shape.fill;
    s.objectName = shape.name();
    return s;
}

// Places an object as its alignment asks within its parent; left and right docking wait for the other objects.
void alignInParent(TfrxAlign align, Placed& placed, double parentWidth, double parentHeight) {
    QRectF& rect = placed.rect;
    switch (align) {
    case TfrxAlign::Left:
    case TfrxAlign::Right:
        placed.dock = align;
        break;
    case TfrxAlign::Center:
        rect.moveLeft((parentWidth - rect.width()) / 2);
        break;
    case TfrxAlign::Width:
        rect.setLeft(0), rect.setWidth(parentWidth);
        break;
    case TfrxAlign::Bottom:
        rect.moveTop(parentHeight - rect.height());
        break;
    case TfrxAlign::Client:
        rect = QRectF(0, 0, parentWidth, parentHeight);
        break;
    case TfrxAlign::None:
        break;
    }
}

} // namespace

ObjectOutput::ObjectOutput(ReportValues& values, PrepareRun& run) : m_values(values), m_run(run) {}

void ObjectOutput::countText(qsizetype characters) {
    m_textMade += characters;
    if (m_textMade > limits::MaxPreparedText)
        throw LimitReached{QStringLiteral("it prints more than %1 characters of text").arg(limits::MaxPreparedText)};
}

std::optional<Placed> ObjectOutput::renderView(const TfrxComponent* object, double parentWidth, double parentHeight,
                                               bool stretchAllowed) {
    if (!object->visible())
        return std::nullopt;
    m_run.step();
    auto* view = dynamic_cast<const TfrxView*>(object);
    if (!view) {
        return std::nullopt; // generic objects were reported when the template was read
    }
    if (!view->printable || dynamic_cast<const TfrxSubreport*>(view))
        return std::nullopt; // subreports print through their band
    Placed placed;
    placed.rect = QRectF(view->left(), view->top(), view->width(), view->height());
    if (!makeItem(view, placed, QSizeF(parentWidth, parentHeight), stretchAllowed)) {
        m_run.report(QStringLiteral("%1: %2 objects are not printed").arg(view->name(), view->className()));
        return std::nullopt;
    }
    alignInParent(view->align(), placed, parentWidth, parentHeight);
    return placed;
}

bool ObjectOutput::makeItem(const TfrxView* view, Placed& placed, QSizeF parent, bool stretchAllowed) {
    if (auto* memo = dynamic_cast<const TfrxCustomMemoView*>(view)) {
        placeMemo(memo, placed, stretchAllowed);
    } else if (auto* picture = dynamic_cast<const TfrxPictureView*>(view)) {
        placed.item = pictureItem(picture, placed.rect.size(), parent);
    } else if (auto* barcode = dynamic_cast<const TfrxBarcodeBase*>(view)) {
        BarcodeItem b = barcodeItem(barcode);
        fitBarcodeLength(b, placed.rect);
        placed.item = std::move(b);
    } else if (auto* rich = dynamic_cast<const TfrxRichView*>(view)) {
        placed.item = richItem(rich);
    } else if (auto* check = dynamic_cast<const TfrxCheckBoxView*>(view)) {
        placed.item = checkItem(check);
    } else if (auto* line = dynamic_cast<const TfrxCustomLineView*>(view)) {
        placed.diagonal = line->diagonal;
        placed.item = lineItemOf(*line);
    } else if (auto* shape = dynamic_cast<const TfrxShapeView*>(view)) {
        placed.item = shapeItemOf(*shape);
    } else {
        return false;
    }
    return true;
}

QString ObjectOutput::memoText(const TfrxCustomMemoView* memo) {
    if (!memo->dataField.isEmpty() && !memo->dataSetName.isEmpty())
        return FormatDisplayValue(m_values.dataFieldValue(*memo), memo->displayFormat);
    if (!memo->allowExpressions)
        return memo->memo();
    std::vector<DisplayFormat> formats = memo->formats;
    for (DisplayFormat& f : formats)
        f.hideZeros = memo->displayFormat.hideZeros;
    return m_values.expandText(memo, memo->memo(), memo->expressionDelimiters, formats, memo->displayFormat);
}

void ObjectOutput::placeMemo(const TfrxCustomMemoView* memo, Placed& placed, bool stretchAllowed) {
    const bool dotMatrix = dynamic_cast<const TfrxDMPMemoView*>(memo) != nullptr;
    TextItem t = textStyleOf(*memo, dotMatrix);
    t.text = memoText(memo);
    countText(t.text.size());
    if (memo->suppressRepeated) {
        const QString shown = suppressRepeated(memo, t.text);
        placed.repeatOf = memo;
        if (shown.isEmpty())
            placed.leftOut = t.text;
        t.text = shown;
    }
    QRectF& rect = placed.rect;
    if (dotMatrix)
        rect = onWholeCells(rect);
    if (memo->autoWidth) {
        rect.setWidth(std::ceil(naturalTextWidth(t.html ? stripHtmlTags(t.text) : t.text, t.font)) + 2 * t.gapX);
        t.wordWrap = false; // the box fits the text's longest line
    }
    if (stretchAllowed && memo->stretchMode != TfrxStretchMode::DontStretch) {
        t.rect = rect;
        const double needed = std::ceil(textHeight(t));
        if (memo->stretchMode == TfrxStretchMode::ActualHeight) {
            placed.grow = needed - rect.height();
            rect.setHeight(needed);
        } else {
            placed.grow = std::max(0.0, needed - rect.height());
            rect.setHeight(std::max(rect.height(), needed));
            placed.maxHeight = true;
        }
    }
    placed.item = std::move(t);
}

PictureItem ObjectOutput::pictureItem(const TfrxPictureView* picture, QSizeF size, QSizeF parent) {
    PictureItem p;
    PictureBox box{size, picture->stretched, picture->keepAspectRatio, picture->center};
    if (picture->align() == TfrxAlign::Client)
        box.size = parent;
    else if (picture->align() == TfrxAlign::Width)
        box.size.setWidth(parent.width());
    if (!picture->dataField.isEmpty()) {
        const QByteArray bytes = m_values.dataFieldValue(*picture).toByteArray();
        if (!bytes.isEmpty()) {
            p.image = decodePictureForBox(bytes, box);
            if (p.image.isNull())
                m_run.report(QStringLiteral("%1: the picture in field %2 could not be decoded")
                                 .arg(picture->name(), picture->dataField));
        }
    } else if (!picture->picture.isNull()) {
        // The template's own picture is the same on every row: reduced once, shared by every item.
        auto it = m_pictures.find(picture);
        if (it == m_pictures.end())
            it = m_pictures.emplace(picture, fitPictureToBox(picture->picture, box)).first;
        p.image = it->second;
    }
    p.stretched = picture->stretched;
    p.keepAspectRatio = picture->keepAspectRatio;
    p.center = picture->center;
    p.fill = picture->fill;
    p.frame = frameOf(picture->frame);
    p.objectName = picture->name();
    return p;
}

BarcodeItem ObjectOutput::barcodeItem(const TfrxBarcodeBase* barcode) {
    BarcodeItem b;
    b.type = barcode->barType;
    if (!barcode->expression.isEmpty())
        b.data = m_values.evaluateToText(barcode, barcode->expression);
    else if (!barcode->dataField.isEmpty())
        b.data = ValueToText(m_values.dataFieldValue(*barcode));
    else
        b.data = m_values.expandText(barcode, barcode->text.isEmpty() ? barcode->hexText : barcode->text,
                                     QStringLiteral("[,]"), {}, {});
    const TfrxFont& font = barcode->effectiveFont();
    b.showText = barcode->showText;
    b.calcChecksum = barcode->calcCheckSum;
    b.rotation = barcode->rotation;
    b.zoom = barcode->zoom;
    b.font = font.toQFont();
    b.color = font.color;
    b.fill = barcode->fill;
    b.frame = frameOf(barcode->frame);
    b.objectName = barcode->name();
    return b;
}

RichTextItem ObjectOutput::richItem(const TfrxRichView* rich) {
    RichTextItem r;
    if (rich->allowExpressions) {
        // Expanded in the RTF itself: the values take the formatting of where they stand.
        r.html = rtfToHtml(expandRtfExpressions(rich->rtf, rich->expressionDelimiters, [&](const QString& text) {
            return m_values.expandText(rich, text, rich->expressionDelimiters, {}, {});
        }));
    } else {
        auto it = m_richHtml.find(rich);
        if (it == m_richHtml.end())
            it = m_richHtml.emplace(rich, rtfToHtml(rich->rtf)).first;
        r.html = it->second;
    }
    countText(r.html.size());
    r.fill = rich->fill;
    r.frame = frameOf(rich->frame);
    r.objectName = rich->name();
    return r;
}

CheckBoxItem ObjectOutput::checkItem(const TfrxCheckBoxView* check) {
    CheckBoxItem c;
    if (!check->expression.isEmpty()) {
        try {
            c.checked = truthy(m_values.evaluate(check, check->expression));
        } catch (const Error& e) {
            m_run.report(QStringLiteral("%1: %2").arg(check->name(), e.message()));
        }
    } else if (!check->dataField.isEmpty()) {
        c.checked = truthy(m_values.dataFieldValue(*check));
    } else {
        c.checked = check->checked;
    }
    c.checkedStyle = checkStyleOf(check->checkStyle);
    c.uncheckedStyle = checkStyleOf(check->uncheckStyle);
    c.color = check->checkColor;
    c.fill = check->fill;
    c.frame = frameOf(check->frame);
    c.objectName = check->name();
    return c;
}

// A value the memo printed last time prints as an empty box.
QString ObjectOutput::suppressRepeated(const TfrxCustomMemoView* memo, const QString& text) {
    const auto [it, first] = m_lastShown.try_emplace(memo, text);
    if (first || it->second != text) {
        it->second = text;
        return text;
    }
    return {};
}

void ObjectOutput::rememberShown(const TfrxCustomMemoView* memo, const QString& text) {
    m_lastShown[memo] = text;
}

void ObjectOutput::showRepeatedAgain() {
    m_lastShown.clear();
}

void ObjectOutput::showRepeatedAgain(const std::function<bool(const TfrxBand*)>& inBands) {
    std::erase_if(m_lastShown, [&](const auto& shown) { return inBands(bandOf(shown.first)); });
}

BandOutput ObjectOutput::renderBand(const TfrxBand* band, double width) {
    BandOutput out;
    out.height = band->height();
    for (const auto& child : band->children()) {
        if (auto placed = renderView(child.get(), width, band->height(), band->stretched))
            out.objects.push_back(std::move(*placed));
    }
    dockSideways(out.objects, width);
    if (band->stretched)
        stretchBand(out);
    for (Placed& p : out.objects)
        placeItem(p.item, p.rect, p.diagonal);
    return out;
}

BandOutput ObjectOutput::renderPageObjects(const std::vector<TfrxComponent*>& objects, double width, double height) {
    BandOutput out;
    for (const TfrxComponent* object : objects) {
        if (auto placed = renderView(object, width, height, false))
            out.objects.push_back(std::move(*placed));
    }
    dockSideways(out.objects, width);
    for (Placed& p : out.objects)
        placeItem(p.item, p.rect, p.diagonal);
    return out;
}

} // namespace qrx::report
