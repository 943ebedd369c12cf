#pragma once

#include <QString>

namespace qrx::report {

// How a memo turns a value into text (the template's DisplayFormat.* attributes, plus the memo's HideZeros).
struct DisplayFormat {
    enum class Kind { fkText, fkNumeric, fkDateTime, fkBoolean };

    Kind kind = Kind::fkText;
    QString formatStr;
    QString decimalSeparator;  // empty = "." (the program's pinned decimal point)
    QString thousandSeparator; // empty = "," ("." when the decimal separator is ",")
    bool hideZeros = false;    // a numeric zero prints as empty text
};

} // namespace qrx::report
