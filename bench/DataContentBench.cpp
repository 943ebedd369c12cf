// The route the program runs for a server table, from the reply's bytes as they arrive to the filled memory table
// (the reply envelope parsed in place, "datacontent" decoded from Base64 where it lies in the reply, the FireDAC JSON
// read into the table: ResultEnvelope::resultObject and LoadPackAnswer, all that RemoteQuery does after the HTTP
// call), against RapidJSON's in-situ DOM parse of the inner JSON alone. Varied bill rows (distinct names and
// addresses, varied amounts, date-times spread over eleven years), 10,000 and 100,000 rows of 20 columns, in the
// server's reply shape.
//
// Zones: UTC, Asia/Shanghai and Europe/Berlin through TZ, and TZ unset with /etc/localtime holding Asia/Shanghai (as
// on a Chinese desktop; run as root, the bench re-runs itself in a mount namespace of its own for that, otherwise
// TZ unset takes the machine's /etc/localtime). The zone changes between runs in one process, so every zone meets
// the same load: each round runs both sides in every zone, the side that goes first alternating, after one untimed
// round. Each side gets a fresh copy of its bytes (made before the clock starts) and a fresh result, checked and
// freed after the clock stops; the bench aborts on a wrong result. Prints the medians and their ratios, one line
// per zone, and where the route's time goes. Then a fresh child process runs the route on the 100,000-row reply and
// prints its peak resident memory above what it held before (the reply).
// Run from the build directory: bench/DataContentBench. For a profiler, `bench/DataContentBench --route-only ROWS
// RUNS` (or `--parse-only`) runs one side alone in the zone the environment gives.

#include "core/RemoteQuery.h"
#include "platform/Base64.h"
#include "platform/FdJson.h"
#include "platform/Json.h"
#include "platform/LocalTimeOffsets.h"
#include "server/FdJsonWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <rapidjson/document.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
                              wallClock(firstDay.addDays(n(days)), QTime(n(24), n(60), n(60))),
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

    // A server writes a date-time's wall-clock fields without a zone. Carried in a UTC value, so that the bytes are
    // the same in every zone: in a zone with daylight-saving time some fall in the hour that the spring change skips
    // (a local value there would be invalid), and the reader keeps them as written.
    static QDateTime wallClock(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }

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

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A zone as the program meets it: TZ set to a name, or unset (then /etc/localtime).
struct Zone {
    const char* label;
    const char* tz; // nullptr: unset
    void apply() const {
        if (tz)
            qputenv("TZ", tz);
        else
            qunsetenv("TZ");
        tzset();
    }
};

// The reply as the server writes it (AnswerWriter: {"result":[{...}]}, plain ASCII).
QByteArray replyOf(const QByteArray& json, int rowCount) {
    return R"({"result":[{"datacontent":")" + EncodeBase64(json) + R"(","datapage":1,"datacount":)" +
           QByteArray::number(rowCount) + "}]}";
}

// One data set in both forms, with what a correct result holds.
struct Payload {
    int rowCount;
    QByteArray json;
    QByteArray reply;
    QString lastCode;
    QDateTime firstPosted, lastPosted; // wall-clock fields
};

Payload payload(int rowCount) {
    const MemTable source = Rows(42).make(rowCount);
    Payload p{rowCount, WriteFdJson(source, QStringLiteral("v_pr_print")), {}, {}, {}, {}};
    p.reply = replyOf(p.json, rowCount);
    p.lastCode = source.rows()[size_t(rowCount - 1)][1].toString();
    p.firstPosted = source.rows()[0][14].toDateTime();
    p.lastPosted = source.rows()[size_t(rowCount - 1)][14].toDateTime();
    return p;
}

bool sameWallClock(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date() && a.time() == b.time();
}

// The program's route on a fresh copy of the reply; checked after the clock stops.
double routeOnce(const Payload& p) {
    QByteArray reply(p.reply.constData(), p.reply.size());
    auto table = std::make_unique<MemTable>();
    const auto start = std::chrono::steady_clock::now();
    {
        auto answer = ResultEnvelope::resultObject(std::move(reply));
        if (!answer)
            std::abort();
        LoadPackAnswer(*answer, *table);
    }
    const double s = seconds(start);
    if (table->recordCount() != p.rowCount ||
        !sameWallClock(table->asDateTime(QStringLiteral("postdatetime")), p.firstPosted))
        std::abort();
    table->last();
    if (table->asString(QStringLiteral("billcode")) != p.lastCode ||
        !sameWallClock(table->asDateTime(QStringLiteral("postdatetime")), p.lastPosted))
        std::abort();
    return s;
}

// RapidJSON's in-situ DOM parse of a fresh copy of the inner JSON; checked after the clock stops.
double parseOnce(const Payload& p) {
    QByteArray json(p.json.constData(), p.json.size());
    auto d = std::make_unique<rapidjson::Document>();
    const auto start = std::chrono::steady_clock::now();
    d->ParseInsitu<rapidjson::kParseNumbersAsStringsFlag>(json.data());
    const double s = seconds(start);
    if (d->HasParseError())
        std::abort();
    const auto& rows = (*d)["FDBS"]["Manager"]["TableList"][0]["RowList"];
    if (int(rows.Size()) != p.rowCount ||
        QString::fromUtf8(rows[rows.Size() - 1]["Original"]["billcode"].GetString()) != p.lastCode)
        std::abort();
    return s;
}

// Where the route's time goes: the same steps one by one.
void stages(const Payload& p, int runs) {
    std::vector<double> envelope, base64, table;
    for (int i = 0; i <= runs; ++i) {
        QByteArray reply(p.reply.constData(), p.reply.size());
        MemTable t;
        auto start = std::chrono::steady_clock::now();
        auto answer = ResultEnvelope::resultObject(std::move(reply));
        const double e = seconds(start);
        start = std::chrono::steady_clock::now();
        const std::span<char> bytes = answer->decodeBase64InPlace(QStringLiteral("datacontent"));
        const double b = seconds(start);
        start = std::chrono::steady_clock::now();
        ReadFdJsonInPlace(bytes.data(), qsizetype(bytes.size()), t);
        const double r = seconds(start);
        if (t.recordCount() != p.rowCount)
            std::abort();
        if (i == 0)
            continue;
        envelope.push_back(e);
        base64.push_back(b);
        table.push_back(r);
    }
    std::printf("  of which: envelope %.2f ms, Base64 %.2f ms, table %.2f ms (medians, this zone)\n",
                median(envelope) * 1e3, median(base64) * 1e3, median(table) * 1e3);
}

// The zone table's own cost: one conversion in each of the eleven years of the data, on a fresh table.
double zoneTableMicroseconds() {
    std::vector<double> v;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        LocalTimeOffsets offsets;
        int sum = 0;
        for (int year = 2015; year <= 2025; ++year)
            sum += offsets.offsetAt((QDate(year, 6, 1).toJulianDay() - 2440588) * 86400);
        v.push_back(seconds(start) + (sum == 1 ? 1 : 0));
    }
    return median(v) * 1e6;
}

void compare(const Payload& p, const std::vector<Zone>& zones, int runs) {
    const size_t n = zones.size();
    std::vector<std::vector<double>> bare(n), ours(n);
    for (int i = 0; i <= runs; ++i) { // the first round warms up
        for (size_t z = 0; z < n; ++z) {
            zones[z].apply();
            const bool parseFirst = (i + int(z)) % 2 == 0;
            const double b1 = parseFirst ? parseOnce(p) : 0;
            const double o = routeOnce(p);
            const double b = parseFirst ? b1 : parseOnce(p);
            if (i == 0)
                continue;
            bare[z].push_back(b);
            ours[z].push_back(o);
        }
    }
    std::printf("%d rows x 20 columns: JSON %.1f MB, reply %.1f MB; medians of %d runs per zone\n", p.rowCount,
                double(p.json.size()) / 1e6, double(p.reply.size()) / 1e6, runs);
    std::printf("  %-42s %12s %12s %7s %10s\n", "zone", "parse ms", "route ms", "ratio", "zone table");
    for (size_t z = 0; z < n; ++z) {
        zones[z].apply();
        const double b = median(bare[z]), o = median(ours[z]);
        std::printf("  %-42s %12.2f %12.2f %6.2fx %8.0f us\n", zones[z].label, b * 1e3, o * 1e3, o / b,
                    zoneTableMicroseconds());
    }
    std::printf("  (target: within 2.5x in every zone)\n");
    zones.back().apply();
    stages(p, std::max(3, runs / 3));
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

// In a child of its own: reads the reply, then runs the route on it; prints the peak resident memory and the
// resident memory before the route, which holds the reply.
int peakMemoryChild(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QByteArray reply = f.readAll();
    f.close();
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) // the peak starts again from here
        return 2;
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    MemTable t;
    {
        auto answer = ResultEnvelope::resultObject(std::move(reply));
        if (!answer)
            return 3;
        LoadPackAnswer(*answer, t);
    }
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%d %lld %lld\n", t.recordCount(), static_cast<long long>(before), static_cast<long long>(peak));
    return 0;
}

void peakMemory(const QString& program, const Payload& p) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("reply.json")));
    if (!f.open(QIODevice::WriteOnly) || f.write(p.reply) != p.reply.size())
        return;
    f.close();
    QProcess child;
    child.start(program, {QStringLiteral("--peak-memory"), f.fileName()});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::printf("peak memory: the child process failed\n");
        return;
    }
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    if (out.value(0).toInt() != p.rowCount)
        std::abort();
    const double before = out.value(1).toDouble() / 1024.0;
    const double peak = out.value(2).toDouble() / 1024.0;
    const double replyMiB = double(p.reply.size()) / (1024.0 * 1024.0);
    std::printf("peak memory of the route on %d rows: %.1f MiB above the %.1f MiB held before (the reply and the "
                "program)\n",
                p.rowCount, peak - before, before);
    std::printf("  ratio to the reply (%.1f MiB): %.2fx  (target: within 1.5x)\n", replyMiB,
                (peak - before) / replyMiB);
}

// Reruns this program with /etc/localtime holding Asia/Shanghai in a mount namespace of its own, when it may. The
// file /etc/localtime links to (here also the file of TZ=UTC) is covered there, so the named zones are read from a
// second mount of the zone folder (TZDIR), which the cover does not reach.
void rerunWithShanghaiLocaltime(int argc, char** argv) {
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QRX_BENCH_IN_NAMESPACE"))
        return;
    QTemporaryDir zoneDir;
    QStringList args = {QStringLiteral("-m"),
                        QStringLiteral("--propagation"),
                        QStringLiteral("private"),
                        QStringLiteral("sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("mount --bind /usr/share/zoneinfo \"$QRX_BENCH_ZONEINFO\" && "
                                       "mount --bind /usr/share/zoneinfo/Asia/Shanghai /etc/localtime && "
                                       "TZDIR=\"$QRX_BENCH_ZONEINFO\" exec \"$0\" \"$@\""),
                        QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QRX_BENCH_IN_NAMESPACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QRX_BENCH_ZONEINFO"), zoneDir.path());
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"), args);
    if (child.waitForStarted() && child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit &&
        child.exitCode() == 0)
        std::exit(0);
    std::printf("(the run in a mount namespace failed; here TZ unset takes this machine's /etc/localtime)\n");
}

// What the C library makes of each zone in the middle of 2020: seconds east of UTC.
int offsetIn2020(const Zone& zone) {
    zone.apply();
    const time_t t = 1593561600; // 2020-07-01 00:00 UTC
    tm parts{};
    localtime_r(&t, &parts);
    return int(parts.tm_gmtoff);
}

double loadAverage() {
    double load[1] = {-1};
    getloadavg(load, 1);
    return load[0];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak-memory")
        return peakMemoryChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && (QByteArray(argv[1]) == "--route-only" || QByteArray(argv[1]) == "--parse-only")) {
        // For a profiler: one side alone, in the zone the environment gives.
        const Payload p = payload(QByteArray(argv[2]).toInt());
        for (int i = QByteArray(argv[3]).toInt(); i > 0; --i)
            QByteArray(argv[1]) == "--route-only" ? routeOnce(p) : parseOnce(p);
        return 0;
    }
    rerunWithShanghaiLocaltime(argc, argv);
    // A warmed process keeps the memory it freed: without this the C library hands the table's pages back at every
    // free, and on a virtual machine the first touch of each page again costs more than the decode itself.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const QString localtime = QFileInfo(QStringLiteral("/etc/localtime")).canonicalFilePath();
    const QByteArray unsetLabel = "TZ unset, /etc/localtime " +
                                  (qEnvironmentVariableIsSet("QRX_BENCH_IN_NAMESPACE")
                                       ? QByteArray("Asia/Shanghai")
                                       : QFileInfo(localtime).absolutePath().section(QLatin1Char('/'), -1).toUtf8() +
                                             '/' + QFileInfo(localtime).fileName().toUtf8());
    const std::vector<Zone> zones = {{"TZ=UTC", "UTC"},
                                     {"TZ=Asia/Shanghai", "Asia/Shanghai"},
                                     {"TZ=Europe/Berlin", "Europe/Berlin"},
                                     {unsetLabel.constData(), nullptr}};
    std::printf("offsets in July 2020:");
    for (const Zone& zone : zones)
        std::printf(" %s %+d h;", zone.label, offsetIn2020(zone) / 3600);
    std::printf("\n");
    if (offsetIn2020(zones[0]) != 0 || offsetIn2020(zones[1]) != 8 * 3600 || offsetIn2020(zones[2]) != 2 * 3600)
        std::abort();
    std::printf("load average before: %.2f\n", loadAverage());
    compare(payload(10000), zones, 31);
    compare(payload(100000), zones, 11);
    peakMemory(QCoreApplication::applicationFilePath(), payload(100000));
    std::printf("load average after: %.2f\n", loadAverage());
    return 0;
}
