// Text of memo items: laid out against the 96-dpi reference device, so one layout serves every output.

#include "report/ReportLimits.h"
#include "report/render/ItemPainters.h"
#include "report/render/PagePainter.h"
#include "report/render/ReferenceDevice.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <memory>
#include <vector>

namespace qrx::report {
namespace {

struct LaidOutText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
    double widest = 0;
};

QString normalisedLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Text with the basic HTML tags of memos, as plain text and the character formats over it.
struct StyledText {
    QString plain;
    QList<QTextLayout::FormatRange> formats;
};

StyledText parseHtmlTags(const QString& text) {
    static const QRegularExpression tag(QStringLiteral("<(/?)(b|i|u|s|sub|sup|font)(\\s[^>]*)?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression colorAttribute(QStringLiteral("color\\s*=\\s*[\"']?([#\\w]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    StyledText out;
    int bold = 0, italic = 0, underline = 0, strike = 0, sub = 0, sup = 0;
    std::vector<QColor> colors;
    auto append = [&](QString chunk) {
        chunk.replace(QLatin1String("&lt;"), QLatin1String("<"));
        chunk.replace(QLatin1String("&gt;"), QLatin1String(">"));
        chunk.replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (chunk.isEmpty())
            return;
        QTextCharFormat format;
        bool styled = false;
        if (bold > 0)
            format.setFontWeight(QFont::Bold), styled = true;
        if (italic > 0)
            format.setFontItalic(true), styled = true;
        if (underline > 0)
            format.setFontUnderline(true), styled = true;
        if (strike > 0)
            format.setFontStrikeOut(true), styled = true;
        if (sub > 0 || sup > 0) {
            format.setVerticalAlignment(sup > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
            styled = true;
        }
        if (!colors.empty() && colors.back().isValid())
            format.setForeground(colors.back()), styled = true;
        if (styled)
            out.formats.append({int(out.plain.size()), int(chunk.size()), format});
        out.plain += chunk;
    };
    qsizetype at = 0;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        append(text.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        const int step = m.captured(1).isEmpty() ? 1 : -1;
        const QString name = m.captured(2).toLower();
        if (name == u"b")
            bold = std::max(0, bold + step);
        else if (name == u"i")
            italic = std::max(0, italic + step);
        else if (name == u"u")
            underline = std::max(0, underline + step);
        else if (name == u"s")
            strike = std::max(0, strike + step);
        else if (name == u"sub")
            sub = std::max(0, sub + step);
        else if (name == u"sup")
            sup = std::max(0, sup + step);
        else if (step > 0)
            colors.push_back(QColor(colorAttribute.match(m.captured(3)).captured(1)));
        else if (!colors.empty())
            colors.pop_back();
    }
    append(text.mid(at));
    return out;
}

// The formats falling into [from, from + length), counted from `from`.
QList<QTextLayout::FormatRange> formatsWithin(const QList<QTextLayout::FormatRange>& formats, int from, int length) {
    QList<QTextLayout::FormatRange> out;
    for (const QTextLayout::FormatRange& f : formats) {
        const int start = std::max(f.start, from);
        const int end = std::min(f.start + f.length, from + length);
        if (start < end)
            out.append({start - from, end - start, f.format});
    }
    return out;
}

// Nothing below the largest paper can show, so no text is laid out further down than that.
constexpr double MaxTextHeight = limits::MaxPaperMm * UnitsPerMm;

// Qt looks for the end of the word again at every line it breaks inside one, so a word thousands of characters
// long costs its length squared. Paragraphs holding one break anywhere, as such a word is broken anyway.
bool hasOverlongWord(const QString& paragraph) {
    constexpr qsizetype MaxWordLength = 500;
    if (paragraph.size() <= MaxWordLength)
        return false;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
    qsizetype last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        if (at - last > MaxWordLength)
            return true;
        last = at;
    }
    return false;
}

// Lines are laid out down to `maxHeight` (the rest cannot show), so the cost follows what is seen, not the text.
LaidOutText layOut(const QString& text, const QFont& font, double width, Qt::Alignment horizontal, bool justify,
                   bool wordWrap, double lineSpacing, bool html, double maxHeight = MaxTextHeight) {
    LaidOutText result;
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(justify ? Qt::AlignJustify : horizontal);
    option.setUseDesignMetrics(true);
    StyledText styled;
    if (html)
        styled = parseHtmlTags(normalisedLines(text));
    else
        styled.plain = normalisedLines(text); // plain memos keep their text as it is, tags and all
    const QStringList paragraphs = styled.plain.split(QLatin1Char('\n'));
    double y = 0;
    bool first = true;
    int offset = 0;
    for (const QString& paragraph : paragraphs) {
        if (y > maxHeight)
            break;
        auto layout = std::make_unique<QTextLayout>(paragraph, font, &ReferenceDevice::instance());
        QTextOption paragraphOption = option;
        if (wordWrap && hasOverlongWord(paragraph))
            paragraphOption.setWrapMode(QTextOption::WrapAnywhere);
        layout->setTextOption(paragraphOption);
        if (!styled.formats.isEmpty())
            layout->setFormats(formatsWithin(styled.formats, offset, int(paragraph.size())));
        offset += int(paragraph.size()) + 1;
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max(width, 0.0));
            if (!first)
                y += lineSpacing;
            first = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
            result.widest = std::max(result.widest, line.naturalTextWidth());
            if (y > maxHeight)
                break;
        }
        layout->endLayout();
        result.paragraphs.push_back(std::move(layout));
    }
    result.height = y;
    return result;
}

Qt::Alignment horizontalOf(Qt::Alignment alignment) {
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    return h ? h : Qt::AlignLeft;
}

} // namespace

void drawText(QPainter& painter, const TextItem& item) {
    drawFill(painter, item.rect, item.fill);
    if (!item.text.isEmpty() && item.color.isValid()) {
        const QRectF inner = item.rect.adjusted(item.gapX, item.gapY, -item.gapX, -item.gapY);
        const int rotation = ((item.rotation % 360) + 360) % 360;
        const bool sideways = rotation == 90 || rotation == 270;
        // Sideways text runs along the box's height.
        const QSizeF box = sideways ? inner.size().transposed() : inner.size();
        const Qt::Alignment vertical = item.alignment & Qt::AlignVertical_Mask;
        // Clipped text from the top shows nothing below its box.
        const bool fromTop = !(vertical & (Qt::AlignBottom | Qt::AlignVCenter));
        const LaidOutText text =
            layOut(item.text, item.font, box.width(), horizontalOf(item.alignment), item.justify, item.wordWrap,
                   item.lineSpacing, item.html, item.clip && fromTop ? box.height() : MaxTextHeight);
        double top = 0;
        if (vertical & Qt::AlignBottom)
            top = box.height() - text.height;
        else if (vertical & Qt::AlignVCenter)
            top = (box.height() - text.height) / 2;

        painter.save();
        const bool overflows = text.height > box.height() + 0.5 || text.widest > box.width() + 0.5;
        if (item.clip && overflows)
            painter.setClipRect(item.rect, Qt::IntersectClip);
        painter.setPen(item.color);
        painter.translate(inner.center());
        if (rotation != 0)
            painter.rotate(-rotation); // the template counts degrees counter-clockwise
        const QPointF origin(-box.width() / 2, -box.height() / 2 + top);
        for (const auto& paragraph : text.paragraphs)
            paragraph->draw(&painter, origin);
        painter.restore();
    }
    drawFrame(painter, item.rect, item.frame);
}

double textHeight(const TextItem& item) {
    const int rotation = ((item.rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    const double width = (sideways ? item.rect.height() : item.rect.width()) - 2 * item.gapX;
    if (item.text.isEmpty())
        return 2 * item.gapY;
    const LaidOutText text = layOut(item.text, item.font, width, horizontalOf(item.alignment), item.justify,
                                    item.wordWrap, item.lineSpacing, item.html);
    return text.height + 2 * item.gapY;
}

void drawPlainText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                   Qt::Alignment alignment) {
    TextItem item;
    item.rect = rect;
    item.text = text;
    item.font = font;
    item.color = color;
    item.alignment = alignment;
    item.gapX = 1;
    item.gapY = 0;
    item.lineSpacing = 0;
    drawText(painter, item);
}

} // namespace qrx::report
