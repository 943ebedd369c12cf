#pragma once

// Value types shared by the template's components: fonts, frames, fills, display formats and the
// enumerations of the template format. Lengths are report units (1/96 inch) unless a name says mm.

#include "report/PreparedPage.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>
#include <optional>

namespace qrx::report {

// Font as the template stores it: Height is negative pixels at 96 dpi (-13 = 10 pt).
struct TfrxFont {
    QString name = QStringLiteral("Arial");
    double height = -13;
    int style = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    QColor color = Qt::black;
    int charset = 1;

    double pointSize() const { return (height < 0 ? -height : height) * 0.75; }
    void setPointSize(double size) { height = -size * 96.0 / 72.0; }
    QFont toQFont() const;
};

enum FontStyleBits { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

enum class TfrxFrameStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double };

struct TfrxFrame {
    int typ = 0; // 1 left, 2 right, 4 top, 8 bottom
    double width = 1;
    QColor color = Qt::black;
    TfrxFrameStyle style = TfrxFrameStyle::Solid;
};

enum class TfrxAlign { None, Left, Right, Center, Width, Bottom, Client };
enum class TfrxHAlign { Left, Right, Center, Block };
enum class TfrxVAlign { Top, Bottom, Center };
enum class TfrxStretchMode { DontStretch, ActualHeight, MaxHeight };
enum class TfrxShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };
enum class TfrxCheckStyle { Cross, Check, LineCross, Plus };

// Conversions of attribute texts. Floats accept "," and "." as decimal separator.
namespace frxvalue {
std::optional<double> toFloat(const QString& text);
std::optional<int> toInt(const QString& text);
std::optional<bool> toBool(const QString& text);
// TColor (0x00BBGGRR, signed); clNone and clDefault give an invalid colour; system colours map to their usual look.
QColor toColor(const QString& text);
// An enumeration value by its name in the table or by its ordinal; -1 when neither.
int toEnum(const QString& text, std::initializer_list<const char*> names);
// dmNone, dmVertical (long edge), dmHorizontal (short edge), dmSimplex.
DuplexMode toDuplex(const QString& text);
// Assign when the text converts; otherwise the target keeps its value.
inline void assign(bool& target, const QString& text) {
    if (auto v = toBool(text))
        target = *v;
}
inline void assign(double& target, const QString& text) {
    if (auto v = toFloat(text))
        target = *v;
}
} // namespace frxvalue

} // namespace qrx::report
