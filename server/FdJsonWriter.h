#pragma once

#include "platform/MemTable.h"

#include <QByteArray>
#include <QString>

namespace qrx {

// Writes a memory table as a data set in the FireDAC JSON storage format, shaped as a TFDMemTable saves it
// (updates registry on, every row unchanged with its values under "Original", an empty updates journal).
// Null values are left out, blob and memo values come after the other values of a row, blobs are uppercase hex.
// Column data types: String → WideString, Memo → WideMemo, Integer → Int32 (Int64 when a value needs it),
// Float → Double, Currency, Bcd → FmtBCD, Boolean, Date, Time, DateTime, Blob.
// Raises qrx::Error for a value that does not fit its column (a BCD text that is no number, an invalid date).
QByteArray WriteFdJson(const MemTable& table, const QString& tableName);

} // namespace qrx
