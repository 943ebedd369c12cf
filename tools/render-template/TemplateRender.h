#pragma once

// A template prepared over data sets read from JSON, as the client would print it.
//
// The JSON is an object whose keys are the data sets' user names. Each value is either an array of rows (objects of
// field → value; the column types follow the values: true/false, whole numbers, numbers, "yyyy-mm-dd" dates,
// "yyyy-mm-ddThh:mm:ss" date-times, pictures as "data:image/...;base64,..." or {"file": "photo.jpg"} read from
// `folder`, other texts; null is NULL) or a data set in the FireDAC JSON storage format. The client's report
// functions (AmtToCN, NumToCN, AmtToNum, DefineDataSort over data sets frxDBDataset1..5) are registered too.

#include "platform/MemTable.h"
#include "report/TfrxDBDataset.h"
#include "report/TfrxReport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace qrx::tools {

class TemplateData {
public:
    // Adds the data sets of a JSON document; raises qrx::Error saying what is wrong.
    void addJson(const QByteArray& json, const QString& folder = {});
    // Adds one data set from an array of rows or a FireDAC JSON document; raises qrx::Error.
    void addDataSet(const QString& userName, const QByteArray& json, const QString& folder = {});

    void registerWith(report::TfrxReport& report);

private:
    struct DataSet {
        MemTable table;
        report::TfrxDBDataset dataSet;
    };
    DataSet& newDataSet(const QString& userName);

    std::vector<std::unique_ptr<DataSet>> m_dataSets;
};

// Loads and prepares the template; messages() of the report say what went wrong. False when nothing was prepared.
bool prepareTemplate(report::TfrxReport& report, const QString& templateFile, TemplateData& data);

} // namespace qrx::tools
