#pragma once

// The conversions between values that expressions and the report functions share: the variant rules the
// templates were written against (numbers with ".", dates "yyyy-mm-dd", times "hh:mm:ss", Delphi day numbers).

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace qrx::report {

bool isNullValue(const QVariant& v);     // invalid or nullptr
bool isIntegerValue(const QVariant& v);  // integral number types (not bool)
bool isFloatValue(const QVariant& v);    // double / float / Currency
bool isNumberValue(const QVariant& v);   // integer or float
bool isTextValue(const QVariant& v);     // QString / QChar
bool isDateTimeValue(const QVariant& v); // QDate, QTime, QDateTime

// Delphi day numbers: days since 1899-12-30, the time of day as the fraction.
double dateTimeToDayNumber(const QVariant& v);
QDateTime dayNumberToDateTime(double days);
QDateTime toDateTime(const QVariant& v); // raises qrx::Error when the value is no date-time or day number

// Text to number with the pinned "." (surrounding blanks allowed); false when the text is no number.
bool parseNumber(const QString& text, double* value);
bool parseInteger(const QString& text, qint64* value);

// Variant conversions; each raises qrx::Error "Could not convert variant of type (X) into type (Y)".
double toDouble(const QVariant& v);
qint64 toInteger(const QVariant& v); // floats round half to even, like the variant rules
bool toBoolean(const QVariant& v);
QString toText(const QVariant& v); // = ValueToText

// Round half to even (the platform's Round).
qint64 bankersRound(double x);

// FloatToStr: 15 significant digits, shortest of fixed or scientific ("1E20", "1.5E-7").
QString floatToText(double x);

// A number, or a boolean (-1/0), or text that reads as a number, as an integer or float value.
bool numberFromValue(const QVariant& v, QVariant* number);

// -1, 0 or 1: numbers by value, texts case-sensitively, date-times in time order; nulls first and equal
// to each other. Raises qrx::Error for values that do not compare.
int compareValues(const QVariant& a, const QVariant& b);

// A short name of a value's type for messages.
QString typeName(const QVariant& v);

// Raises limits::LimitReached when a text of `length` characters would pass the bound on one text; called before
// the text is made, so a template cannot have gigabytes allocated by asking for them.
void checkTextLength(qint64 length);

} // namespace qrx::report
