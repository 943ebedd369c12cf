// Decoding a server table payload (FireDAC JSON → memory table) against RapidJSON's in-situ DOM parse of the same
// bytes, on varied bill rows (distinct names and addresses, varied amounts, date-times spread over eleven years):
// 10,000 and 100,000 rows of 20 columns. Both sides parse a fresh copy of the bytes in place (the copy is made
// before the clock starts) into a fresh result that is checked and freed after the clock stops, taking turns in a
// process warmed by one untimed round. The Base64 decode of the payload is timed the same way against Qt's in-place
// decoder. Prints the medians and their ratios. Then a fresh child process decodes the 100,000-row payload from its
// Base64 text, as the program receives it, and prints its peak resident memory above what it held before.
// Run from the build directory: bench/DataContentBench.

#include "platform/Base64.h"
#include "platform/FdJson.h"
#include "platform/FdJsonWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <rapidjson/document.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>

using namespace qrx;

namespace {

class Rows {
public:
    explicit Rows(unsigned seed) : m_random(seed) {}

    MemTable make(int count) {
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
        const QDate firstDay(2015, 1, 1);
        const int days = int(firstDay.daysTo(QDate(2025, 12, 31)));
        std::vector<MemTable::Row> rows;
        rows.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const QDate billDate = firstDay.addDays(n(days));
            const qint64 price = qint64(n(100000000)); // ten-thousandths
            rows.push_back(
                MemTable::Row{qint64(100000 + i),
                              QStringLiteral("XS-%1-%2").arg(billDate.year()).arg(i, 6, 10, QLatin1Char('0')),
                              billDate,
                              company(),
                              address(),
                              qint64(n(1000000)),
                              goods(),
                              QStringLiteral("%1×%2mm").arg(6 + n(60)).arg(1000 + n(11000)),
                              pick(Units),
                              n(1000000) / 1000.0,
                              double(price) / 10000.0,
                              QStringLiteral("%1.%2").arg(n(10000000)).arg(n(100), 2, 10, QLatin1Char('0')),
                              pick(TaxRates).toDouble(),
                              bool(n(2)),
                              QDateTime(firstDay.addDays(n(days)), QTime(n(24), n(60), n(60))),
                              QString(pick(Surnames) + pick(Given) + (n(2) ? pick(Given) : QString())),
                              n(3) ? QVariant() : QVariant(remark()),
                              qint64(n(10)),
                              QStringLiteral("69%1").arg(qint64(1000000000) + n(1000000000)),
                              QTime(n(24), n(60), n(60))});
        }
        MemTable t;
        t.open(std::move(fields), std::move(rows));
        return t;
    }

private:
    inline static const QStringList Cities =
        QString::fromUtf8(
            "北京 上海 广州 深圳 杭州 南京 苏州 成都 重庆 武汉 西安 天津 青岛 宁波 厦门 长沙 郑州 济南 合肥 福州")
            .split(' ');
    inline static const QStringList Syllables =
        QString::fromUtf8("华 东 盛 鑫 泰 源 恒 达 隆 兴 嘉 宏 瑞 祥 丰 永 金 安 信 德 新 宇 鼎 晟 博 通 远 成 利 诚 "
                          "昌 和 顺 明 凯 聚 汇 荣 益 康")
            .split(' ');
    inline static const QStringList Kinds =
        QString::fromUtf8("商贸有限公司 钢材经营部 建材有限公司 五金机电商行 物资贸易有限公司 工贸有限公司").split(' ');
    inline static const QStringList Roads =
        QString::fromUtf8("建国路 人民路 解放路 中山路 长江路 黄河路 和平街 新华街 滨江大道 工业园路 科技路 光明街")
            .split(' ');
    inline static const QStringList Products =
        QString::fromUtf8(
            "螺纹钢 盘螺 线材 角钢 槽钢 工字钢 H型钢 镀锌管 焊管 无缝管 方管 热轧板 冷轧板 花纹板 不锈钢板")
            .split(' ');
    inline static const QStringList Grades =
        QString::fromUtf8("HRB400 HRB400E HRB500 Q235B Q345B 304 316L SPCC").split(' ');
    inline static const QStringList Units = QString::fromUtf8("吨 件 支 根 米 千克 张").split(' ');
    inline static const QStringList TaxRates = QString::fromUtf8("0.13 0.09 0.06 0").split(' ');
    inline static const QStringList Surnames =
        QString::fromUtf8("王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 胡 朱 高").split(' ');
    inline static const QStringList Given =
        QString::fromUtf8("伟 芳 娜 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀 霞 平").split(' ');
    inline static const QStringList Notes =
        QString::fromUtf8("加急，请优先处理 送货前电话联系 客户自提 月结 含运费 开专票 分批发货 仓库二号门卸货")
            .split(' ');

    int n(int max) { return std::uniform_int_distribution<int>(0, max - 1)(m_random); }
    QString pick(const QStringList& list) { return list.at(n(int(list.size()))); }
    QString company() { return pick(Cities) + pick(Syllables) + pick(Syllables) + pick(Kinds); }
    QString address() {
        return pick(Cities) + QStringLiteral("市") + pick(Roads) + QString::number(1 + n(999)) + QStringLiteral("号");
    }
    QString goods() { return pick(Products) + QLatin1Char(' ') + pick(Grades); }
    QString remark() { return pick(Notes) + QStringLiteral("，") + pick(Notes) + QString::number(n(100)); }

    std::mt19937 m_random;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds of one run: `work` gets a fresh copy of the bytes (detached before the clock starts) and a fresh result,
// which it checks and which is freed after the clock stops.
template <class Result, class Work> double timeOnce(const QByteArray& bytes, Work work) {
    QByteArray copy(bytes.constData(), bytes.size());
    auto result = std::make_unique<Result>();
    const auto start = std::chrono::steady_clock::now();
    work(std::move(copy), *result);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.reset();
    return s;
}

void compare(int rowCount, int runs) {
    const MemTable source = Rows(42).make(rowCount);
    const QByteArray json = WriteFdJson(source, QStringLiteral("v_pr_print"));
    const QByteArray content = EncodeBase64(json);
    const double mb = double(json.size()) / 1e6;
    // Both sides see every row: the DOM's row list and the table hold the same count, and the same last bill code.
    const QString lastCode = source.rows()[size_t(rowCount - 1)][1].toString();
    const auto parse = [&](QByteArray&& bytes, rapidjson::Document& d) {
        d.ParseInsitu<rapidjson::kParseNumbersAsStringsFlag>(bytes.data());
        if (d.HasParseError())
            std::abort();
        const auto& rows = d["FDBS"]["Manager"]["TableList"][0]["RowList"];
        if (int(rows.Size()) != rowCount ||
            QString::fromUtf8(rows[rows.Size() - 1]["Original"]["billcode"].GetString()) != lastCode)
            std::abort();
    };
    const auto load = [&](QByteArray&& bytes, MemTable& t) {
        ReadFdJson(std::move(bytes), t);
        t.last();
        if (t.recordCount() != rowCount || t.asString(QStringLiteral("billcode")) != lastCode)
            std::abort();
    };
    // The Base64 text is decoded in its own buffer, as the program's callers hand it over; Qt's decoder does the same.
    // Both must give the JSON bytes.
    const auto decode = [&](QByteArray&& text, QByteArray& bytes) {
        bytes = DecodeBase64ToStream(std::move(text));
        if (bytes != json)
            std::abort();
    };
    const auto qtDecode = [&](QByteArray&& text, QByteArray& bytes) {
        auto result = QByteArray::fromBase64Encoding(std::move(text), QByteArray::AbortOnBase64DecodingErrors);
        if (!result || result.decoded != json)
            std::abort();
        bytes = std::move(result.decoded);
    };
    std::vector<double> bare, ours, base64, qtBase64;
    for (int i = 0; i <= runs; ++i) { // the sides take turns, so both meet the same load; the first round warms up
        const double b = timeOnce<rapidjson::Document>(json, parse);
        const double o = timeOnce<MemTable>(json, load);
        const double d = timeOnce<QByteArray>(content, decode);
        const double q = timeOnce<QByteArray>(content, qtDecode);
        if (i == 0)
            continue;
        bare.push_back(b);
        ours.push_back(o);
        base64.push_back(d);
        qtBase64.push_back(q);
    }
    const double bareMedian = median(bare), oursMedian = median(ours);
    const double base64Median = median(base64), qtMedian = median(qtBase64);
    std::printf("%d rows x 20 columns: JSON %.1f MB (Base64 %.1f MB), median of %d runs\n", rowCount, mb,
                double(content.size()) / 1e6, runs);
    std::printf("  RapidJSON in-situ parse:       %8.2f ms  %7.1f MB/s\n", bareMedian * 1e3, mb / bareMedian);
    std::printf("  FdJson -> MemTable:            %8.2f ms  %7.1f MB/s\n", oursMedian * 1e3, mb / oursMedian);
    std::printf("  ratio to the in-situ parse:    %8.2fx  (target: within 3x)\n", oursMedian / bareMedian);
    std::printf("  Base64 decode before it:       %8.2f ms  %7.1f MB/s of text\n", base64Median * 1e3,
                double(content.size()) / 1e6 / base64Median);
    std::printf("  Qt's in-place Base64 decode:   %8.2f ms  (ratio %.2fx)\n", qtMedian * 1e3, base64Median / qtMedian);
}

qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// In a child of its own: reads the Base64 text, then decodes it as the program does (the bytes in the text's own
// buffer, then the table from them); prints the peak resident memory above the resident memory before the decode,
// which holds the text.
int peakMemoryChild(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QByteArray content = f.readAll();
    f.close();
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) // the peak starts again from here
        return 2;
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    MemTable t;
    ReadFdJson(DecodeBase64ToStream(std::move(content)), t); // as the program does: in the text's own buffer
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%d %lld %lld\n", t.recordCount(), static_cast<long long>(before), static_cast<long long>(peak));
    return 0;
}

void peakMemory(const QString& program, int rowCount) {
    const QByteArray json = WriteFdJson(Rows(7).make(rowCount), QStringLiteral("v_pr_print"));
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("content.txt")));
    if (!f.open(QIODevice::WriteOnly) || f.write(EncodeBase64(json)) < 0)
        return;
    f.close();
    QProcess child;
    child.start(program, {QStringLiteral("--peak-memory"), f.fileName()});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::printf("peak memory: the child process failed\n");
        return;
    }
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    const double before = out.value(1).toDouble() / 1024.0;
    const double peak = out.value(2).toDouble() / 1024.0;
    const double jsonMiB = double(json.size()) / (1024.0 * 1024.0);
    const double payload = jsonMiB * 4 / 3; // the Base64 text the server sends
    std::printf("peak memory decoding %s rows: %.1f MiB above the %.1f MiB held before\n", out.value(0).constData(),
                peak - before, before);
    std::printf("  ratio to the payload (Base64 %.1f MiB): %.2fx  (target: within 3x)\n", payload,
                (peak - before) / payload);
    std::printf("  ratio to the JSON it carries (%.1f MiB): %.2fx\n", jsonMiB, (peak - before) / jsonMiB);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak-memory")
        return peakMemoryChild(QString::fromLocal8Bit(argv[2]));
    // A warmed process keeps the memory it freed: without this the C library hands the table's pages back at every
    // free, and on a virtual machine the first touch of each page again costs more than the decode itself.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::printf("TZ=%s\n", qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ").constData() : "(unset)");
    compare(10000, 21);
    compare(100000, 7);
    peakMemory(QCoreApplication::applicationFilePath(), 100000);
    return 0;
}
