#pragma once

#include <QtGlobal>

// What a FireDAC JSON payload may make in a memory table. The server's tables are bills and settings, a few thousand
// rows of a few dozen columns; the bounds leave room for far more, and keep a small hostile payload (thousands of
// columns by many rows of nothing, every cell NULL) from taking all the memory. A cell costs 9 to 13 bytes in the
// table, besides its text.
namespace qrx::DataSetLimits {

constexpr int MaxColumns = 4096;
constexpr qint64 MaxRows = 10'000'000;
constexpr qint64 MaxCells = 50'000'000; // rows × loaded columns, whatever the payload's size
// In proportion to the payload: a NULL cell takes no byte of it (its key is left out), but a row takes a few.
constexpr qint64 CellsPerByte = 8;
constexpr qint64 CellsAnyPayload = 1'000'000; // a small payload may make this many

// The cells a payload of this many bytes may make.
constexpr qint64 cellsFor(qint64 payloadBytes) {
    const qint64 proportional = payloadBytes > MaxCells / CellsPerByte ? MaxCells : payloadBytes * CellsPerByte;
    return proportional < CellsAnyPayload ? CellsAnyPayload : proportional;
}

} // namespace qrx::DataSetLimits
