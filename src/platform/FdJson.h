#pragma once

#include "platform/MemTable.h"

#include <QByteArray>

namespace qrx {

// Loads the first table of a data set stored in the FireDAC JSON storage format into a memory table: its columns
// (data types folded to FieldType) and its rows (a row's current values, else its original ones; deleted rows are
// skipped; a value left out or null is NULL). Keys are matched without regard to case, unknown keys are skipped
// and keys left out take the format's defaults. A UTF-8 byte-order mark in front is accepted.
// What a payload may make is bounded (DataSetLimits.h). Raises qrx::Error with a message saying what is wrong for
// any payload that cannot be loaded, also one past a bound or one the memory cannot hold; the target is then left
// untouched. On success the target is open on its first row.
void ReadFdJson(const QByteArray& data, MemTable& target);
void ReadFdJson(QByteArray&& data, MemTable& target); // parses the buffer in place
// Parses the text where it lies (it is overwritten); text[length] must be a NUL.
void ReadFdJsonInPlace(char* text, qsizetype length, MemTable& target);

} // namespace qrx
