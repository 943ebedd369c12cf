#pragma once

// The four functions the client adds to the report engine for print-style templates ("AmtToCN", "NumToCN",
// "AmtToNum", "DefineDataSort"), their registration texts and the dispatcher behind the report's
// user-function handler.

#include "platform/MemTable.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <vector>

struct ReportFunctionInfo {
    QString name;
    QString declaration;
    QString category;
    QString description;
};

// In registration order: AmtToCN, NumToCN, AmtToNum, DefineDataSort.
const std::vector<ReportFunctionInfo>& ReportFunctionTable();

// True for the four names, compared case-insensitively.
bool IsReportFunction(const QString& name);

// The memory table named "FDM_Print1" ... "FDM_Print5", or nullptr.
using MemTableResolver = std::function<qrx::MemTable*(const QString& tableName)>;

// The user-function handler's work: the method name (case-insensitive) and the parameter array in, the result
// out; "DefineDataSort" and unknown names give an empty QVariant. Arguments are converted by the variant rules
// and raise qrx::Error when they cannot be; a sort on a field the table lacks raises the table's error.
QVariant ReportUserFunction(const QString& methodName, const QVariantList& params, const MemTableResolver& tables);

// The amount rounded to hundredths, half away from zero with a bias of 1e-9 cent (2.675 gives 2.68).
// Amounts whose cents do not fit a 64-bit integer come back unchanged.
double RoundMoney2(double x);

QString AmtToCN(double dAmt);               // Chinese capital amount text, "" when it cannot be written
QString NumToCN(const QString& sTmp);       // one digit or "-" to its capital numeral, else "零"
QString AmtToNum(int iFlag, double dMoney); // one digit of the amount by its decimal position
void DefineDataSort(qint64 iFlag, const QString& t_sSort, const MemTableResolver& tables);
