#pragma once

#include "platform/Http.h"
#include "platform/Json.h"
#include "platform/MemTable.h"

#include <QString>

// The generic server table query ("AA_GetPackData/"): loads the rows of a server table or view into target,
// positioned on its first row. Never raises and shows nothing: a failure is written to the error log with the
// code "n_pc_common_10003" and leaves the target closed, except a missing or non-integer "datapage"/"datacount",
// which is logged after the rows have been loaded. A reply of another shape, or an empty "datacontent", leaves the
// target closed without a log line.
void RemoteQuery(qrx::MemTable& target, qrx::Http& client, const QString& table, const QString& fields,
                 const QString& sort, const QString& condition);

// What RemoteQuery does with the answer object of a reply: its rows into target, positioned on the first, then its
// "datapage" and "datacount". Raises qrx::Error as RemoteQuery logs it; an empty "datacontent" loads nothing.
void LoadPackAnswer(qrx::ResultObject& answer, qrx::MemTable& target);
