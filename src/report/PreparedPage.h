#pragma once

// The engine's output and the renderer's input: pages of positioned drawing items, in report units
// (1 unit = 1/96 inch; 1 mm = 3.77953 units). Positions are absolute on the page, margins included.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <variant>
#include <vector>

namespace qrx::report {

// Frame lines of a box: sides is a mask of 1 left, 2 right, 4 top, 8 bottom.
struct FrameStyle {
    int sides = 0;
    double width = 1.0;
    QColor color = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
    bool doubleLine = false; // two thin parallel lines (the template's double frame style)
};

struct TextItem {
    QRectF rect;
    QString text;
    QFont font; // point size already converted from the template's pixel height
    QColor color = Qt::black;
    QColor fill; // invalid = transparent
    FrameStyle frame;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool justify = false; // block alignment
    bool wordWrap = true;
    double gapX = 2.0;
    double gapY = 1.0;
    int rotation = 0;         // degrees, counter-clockwise
    double lineSpacing = 2.0; // extra units between lines
    bool clip = true;
    bool html = false;  // text holds the basic HTML tags (b, i, u, s, sub, sup, font color)
    QString objectName; // the template object that produced it (tests, diagnostics)
};

struct PictureItem {
    QRectF rect;
    QImage image; // null = nothing to draw (frame and fill still drawn)
    bool stretched = true;
    bool keepAspectRatio = true;
    bool center = false;
    QColor fill;
    FrameStyle frame;
    QString objectName;
};

struct LineItem {
    QPointF from;
    QPointF to;
    double width = 1.0;
    QColor color = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
    QString objectName;
};

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

struct ShapeItem {
    QRectF rect;
    ShapeKind kind = ShapeKind::Rectangle;
    double curve = 0.0; // corner radius factor of round rectangles
    double penWidth = 1.0;
    QColor penColor = Qt::black;
    QColor fill;
    QString objectName;
};

struct BarcodeItem {
    QRectF rect;
    QString type; // the template's BarType name, e.g. "bcCode128", "bcCodeQR"
    QString data;
    bool showText = true;
    bool calcChecksum = false;
    int rotation = 0;
    double zoom = 1.0;
    QFont font;
    QColor color = Qt::black;
    QColor fill;
    FrameStyle frame;
    QString objectName;
};

enum class CheckStyle { Cross, Check, LineCross, Plus };

struct CheckBoxItem {
    QRectF rect;
    bool checked = false;
    CheckStyle checkedStyle = CheckStyle::Check;
    CheckStyle uncheckedStyle = CheckStyle::Cross;
    bool drawUnchecked = false; // false: an unchecked box stays empty
    QColor color = Qt::black;
    QColor fill;
    FrameStyle frame;
    QString objectName;
};

struct RichTextItem {
    QRectF rect;
    QString html; // the rich text, already expanded and converted for Qt's text layout
    QColor fill;
    FrameStyle frame;
    QString objectName;
};

using PageItem = std::variant<TextItem, PictureItem, LineItem, ShapeItem, BarcodeItem, CheckBoxItem, RichTextItem>;

struct PreparedPage {
    QSizeF paperSize; // units; orientation already applied
    bool landscape = false;
    int paperSizeCode = 9;       // DMPAPER code of the template (9 = A4, 256 = custom)
    std::vector<PageItem> items; // in drawing order
};

// Two-sided printing as a template sets it (the designer's order: none = the printer's own setting).
enum class DuplexMode { None, LongEdge, ShortEdge, OneSided };

// Print options of the template.
struct PrintSettings {
    QString printer; // "Default" or empty: the default printer
    int copies = 1;
    bool collate = true;
    QString pageNumbers;  // "1,3-5"; empty: every page
    bool reverse = false; // last page first
    DuplexMode duplex = DuplexMode::None;
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
    PrintSettings print;
    QString reportName;
};

constexpr double UnitsPerMm = 3.77953;
constexpr double UnitsPerInch = 96.0;

} // namespace qrx::report
