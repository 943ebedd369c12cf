// Decoding a server table payload ("datacontent": Base64 → FireDAC JSON → memory table) against RapidJSON's bare
// DOM parse of the same JSON. 10,000 rows of 20 columns, the mix of a bill view. Prints MB/s of the JSON and the
// ratio of the two times (best of several runs each). Build with optimisation for meaningful figures.

#include "Base64.h"
#include "FdJson.h"
#include "FdJsonWriter.h"

#include <QCoreApplication>

#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace qrx;

namespace {

MemTable makeTable(int rowCount) {
    std::vector<FieldDef> fields = {
        {QStringLiteral("by_id"), FieldType::Integer},         {QStringLiteral("billcode"), FieldType::String},
        {QStringLiteral("billdate"), FieldType::Date},         {QStringLiteral("customer"), FieldType::String},
        {QStringLiteral("address"), FieldType::String},        {QStringLiteral("goodsid"), FieldType::Integer},
        {QStringLiteral("goodsname"), FieldType::String},      {QStringLiteral("spec"), FieldType::String},
        {QStringLiteral("unit"), FieldType::String},           {QStringLiteral("qty"), FieldType::Float},
        {QStringLiteral("price"), FieldType::Currency},        {QStringLiteral("amount"), FieldType::Bcd},
        {QStringLiteral("taxrate"), FieldType::Float},         {QStringLiteral("checked"), FieldType::Boolean},
        {QStringLiteral("postdatetime"), FieldType::DateTime}, {QStringLiteral("postop"), FieldType::String},
        {QStringLiteral("remark"), FieldType::Memo},           {QStringLiteral("curno"), FieldType::Integer},
        {QStringLiteral("barcode"), FieldType::String},        {QStringLiteral("printtime"), FieldType::Time},
    };
    std::mt19937 random(42);
    auto n = [&](int max) { return std::uniform_int_distribution<int>(0, max - 1)(random); };
    const QStringList names = {QStringLiteral("华东商贸有限公司"), QStringLiteral("Acme Trading"),
                               QStringLiteral("北京市朝阳区建国路88号"), QStringLiteral("螺纹钢 HRB400")};
    std::vector<MemTable::Row> rows;
    rows.reserve(size_t(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        rows.push_back({qint64(100000 + i),
                        QStringLiteral("XS-2024-%1").arg(i, 6, 10, QLatin1Char('0')),
                        QDate(2024, 1 + n(12), 1 + n(28)),
                        names[n(2)],
                        names[2],
                        qint64(n(100000)),
                        names[3],
                        QStringLiteral("%1mm").arg(n(50)),
                        QStringLiteral("吨"),
                        n(10000) / 100.0,
                        n(100000) / 100.0,
                        QStringLiteral("%1.%2").arg(n(1000000)).arg(n(100), 2, 10, QLatin1Char('0')),
                        0.13,
                        bool(n(2)),
                        QDateTime(QDate(2024, 6, 1), QTime(n(24), n(60), n(60))),
                        QStringLiteral("操作员%1").arg(n(20)),
                        i % 3 ? QVariant() : QVariant(QStringLiteral("加急，请优先处理")),
                        qint64(n(10)),
                        QStringLiteral("69%1").arg(qint64(1000000000) + n(1000000000)),
                        QTime(n(24), n(60), n(60))});
    }
    MemTable t;
    t.open(std::move(fields), std::move(rows));
    return t;
}

// Best time of several runs, in seconds. Each run gets its own result object, freed after the timing, so that
// neither side is charged for tearing down what it built.
template <class Result> double best(int runs, const std::function<void(Result&)>& work) {
    double result = 1e9;
    std::vector<Result> kept(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work(kept[size_t(i)]);
        result = std::min(result, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray json = WriteFdJson(makeTable(10000), QStringLiteral("v_pr_print"));
    const QByteArray content = EncodeBase64(json);
    const double mb = double(json.size()) / 1e6;

    const double bare = best<rapidjson::Document>(15, [&](rapidjson::Document& d) {
        d.Parse(json.constData(), size_t(json.size()));
        if (d.HasParseError())
            std::abort();
    });
    int rowsLoaded = 0;
    const double decode = best<MemTable>(15, [&](MemTable& t) {
        ReadFdJson(DecodeBase64ToStream(content), t);
        rowsLoaded = t.recordCount();
    });
    const double base64 = best<QByteArray>(15, [&](QByteArray& bytes) { bytes = DecodeBase64ToStream(content); });

    std::printf("datacontent: %d rows x 20 columns, JSON %.2f MB, Base64 %.2f MB\n", rowsLoaded, mb,
                double(content.size()) / 1e6);
    std::printf("RapidJSON bare parse:            %8.2f ms  %8.1f MB/s\n", bare * 1e3, mb / bare);
    std::printf("Base64 decode alone:             %8.2f ms  %8.1f MB/s\n", base64 * 1e3, mb / base64);
    std::printf("Base64 -> FdJson -> MemTable:    %8.2f ms  %8.1f MB/s\n", decode * 1e3, mb / decode);
    std::printf("ratio to bare parse:             %8.2fx (target: within 3x)\n", decode / bare);
    return 0;
}
