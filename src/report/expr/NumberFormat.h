#pragma once

// Number to text the way the templates' formatting routines do it: FormatFloat masks and Format specifiers.
// Rounding is half away from zero on the value's shortest decimal form (2.675 with two decimals gives 2.68);
// integer and Currency values are formatted from their exact digits.

#include <QString>
#include <QVariantList>

namespace qrx::report {

struct NumberSeparators {
    QString decimal = QStringLiteral(".");
    QString thousand = QStringLiteral(",");
};

// FormatFloat: "0" and "#" digit places, "." decimal point, "," thousands (anywhere in the integer part),
// "E+"/"E-" exponent, quoted literals, up to three sections "positive;negative;zero". An empty mask gives
// floatToText.
QString FormatFloat(const QString& mask, double value, const NumberSeparators& separators = {});
// The same for any number value: integers of every width and Currency keep every digit.
QString FormatFloat(const QString& mask, const QVariant& value, const NumberSeparators& separators = {});

// Format: %[index:][-][width][.precision]type with d u x e f g n m s (and "*" for width or precision from the
// arguments). Raises qrx::Error for an unknown specifier, a missing argument or an incompatible one.
QString FormatText(const QString& format, const QVariantList& arguments, const NumberSeparators& separators = {});

// The general format with `precision` significant digits (FloatToStr is precision 15): fixed unless the
// exponent is below -4 or at least the precision, then "1.5E20"; no trailing zeros.
QString GeneralNumberText(double value, int precision);

} // namespace qrx::report
