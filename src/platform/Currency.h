#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <compare>
#include <optional>
#include <string_view>

namespace qrx {

// A Currency value as the data-access library keeps it: a signed 64-bit count of ten-thousandths, exact to four
// decimals from -922337203685477.5808 to 922337203685477.5807. Held in a QVariant through toVariant(), which
// also teaches QVariant to turn it into a double and a text.
class Currency {
public:
    constexpr Currency() = default;
    static constexpr Currency fromUnits(qint64 tenThousandths) { return Currency(tenThousandths); }

    // A decimal number ("-12.5", "922337203685477.5807", "1E3"); more than four decimals round half to even.
    // Empty when the text is no number or the value is out of range.
    static std::optional<Currency> fromText(std::string_view text);

    qint64 units() const { return m_units; }
    double toDouble() const { return double(m_units) / 10000.0; }
    QString toText() const; // shortest: "-922337203685477.5808", "1.5", "0"

    QVariant toVariant() const;
    static bool holds(const QVariant& v); // the variant holds a Currency

    friend constexpr auto operator<=>(Currency, Currency) = default;

private:
    constexpr explicit Currency(qint64 units) : m_units(units) {}
    qint64 m_units = 0;
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::Currency)
