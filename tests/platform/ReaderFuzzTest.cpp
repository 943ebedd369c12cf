#include "TestFolder.h"
#include "platform/Base64.h"
#include "platform/DataSetLimits.h"
#include "platform/Error.h"
#include "platform/FdJson.h"
#include "platform/IniFile.h"
#include "platform/Json.h"
#include "server/FdJsonWriter.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

using namespace qrx;

namespace {

// Deterministic in CI; a longer run raises the count and varies the seed (README):
//     QRX_FUZZ_ROUNDS=200000 QRX_FUZZ_SEED=$RANDOM build/tests/platform/platform_tests
//     --gtest_filter='ReaderFuzz.*'
int fuzzIterations(int ciDefault) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QRX_FUZZ_ROUNDS", &ok);
    return ok && n > 0 ? n : ciDefault;
}

unsigned fuzzSeed(unsigned ciSeed) {
    bool ok = false;
    const int seed = qEnvironmentVariableIntValue("QRX_FUZZ_SEED", &ok);
    return ok ? ciSeed ^ unsigned(seed) : ciSeed;
}

// Valid inputs to start from: a data set with every column type, and a reply carrying it.
QByteArray sampleDataSet() {
    MemTable t;
    t.open({{QStringLiteral("s"), FieldType::String},
            {QStringLiteral("m"), FieldType::Memo},
            {QStringLiteral("i"), FieldType::Integer},
            {QStringLiteral("f"), FieldType::Float},
            {QStringLiteral("c"), FieldType::Currency},
            {QStringLiteral("n"), FieldType::Bcd},
            {QStringLiteral("b"), FieldType::Boolean},
            {QStringLiteral("d"), FieldType::Date},
            {QStringLiteral("t"), FieldType::Time},
            {QStringLiteral("dt"), FieldType::DateTime},
            {QStringLiteral("x"), FieldType::Blob}},
           {{QStringLiteral("打印"), QStringLiteral("备注"), qint64(5), 1.25, 3.5, QStringLiteral("10.01"), true,
             QDate(2024, 1, 2), QTime(3, 4, 5), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QByteArray("\x01\xFF")},
            {QVariant(), QStringLiteral("x"), qint64(-1), QVariant(), 0.0, QVariant(), false, QVariant(), QVariant(),
             QVariant(), QByteArray()}});
    return WriteFdJson(t, QStringLiteral("t"));
}

// A data set of many columns and many rows that are all alike, such as "{}" (every cell NULL): a few bytes that
// would make a vast table.
QByteArray shapedDataSet(int columns, int rows, const QByteArray& row) {
    QByteArray out;
    out.reserve(qsizetype(columns) * 40 + qsizetype(rows) * (row.size() + 1) + 200);
    out += R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"t","ColumnList":[)";
    for (int c = 0; c < columns; ++c)
        out += (c ? "," : "") + QByteArray(R"({"Name":"c)") + QByteArray::number(c) + R"(","DataType":"Int32"})";
    out += R"(],"RowList":[)";
    for (int r = 0; r < rows; ++r) {
        if (r)
            out += ',';
        out += row;
    }
    out += "]}]}}}";
    return out;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    QByteArray mutate(QByteArray data) {
        const int steps = 1 + pick(4);
        for (int i = 0; i < steps && !data.isEmpty(); ++i) {
            const qsizetype at = pick(int(data.size()));
            switch (pick(7)) {
            case 0: // flip a byte
                data[at] = char(data[at] ^ char(1 << pick(8)));
                break;
            case 1: // cut a range out
                data.remove(at, 1 + pick(16));
                break;
            case 2: // repeat a range
                data.insert(at, data.mid(at, 1 + pick(32)));
                break;
            case 3: { // a structural character where it does not belong
                static const char chars[] = "{}[]\":,\\0-eE.T";
                data.insert(at, chars[pick(int(sizeof chars) - 1)]);
                break;
            }
            case 4: // truncate
                data.truncate(at);
                break;
            case 5: // random byte
                data[at] = char(pick(256));
                break;
            default: // swap two chunks
                if (data.size() > 8) {
                    const qsizetype other = pick(int(data.size()));
                    const qsizetype n = std::min<qsizetype>(4, std::min(data.size() - at, data.size() - other));
                    const QByteArray a = data.mid(at, n);
                    data.replace(at, n, data.mid(other, n));
                    data.replace(other, n, a);
                }
                break;
            }
        }
        return data;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    std::mt19937 m_random;
};

} // namespace

// Mutated payloads either load or raise qrx::Error; nothing else escapes, nothing crashes or hangs.
TEST(ReaderFuzz, DataSetReaderSurvivesMutatedPayloads) {
    const QByteArray seed = sampleDataSet();
    Mutator mutator(fuzzSeed(20260105));
    int loaded = 0, rejected = 0;
    for (int i = 0, n = fuzzIterations(3000); i < n; ++i) {
        const QByteArray input = mutator.mutate(seed);
        MemTable t;
        try {
            ReadFdJson(input, t);
            ++loaded;
            // What was read is bounded by what came: every value takes at least a byte of the payload.
            EXPECT_LE(qint64(t.recordCount()) * qint64(std::max<size_t>(1, t.fields().size())), input.size());
            for (t.first(); !t.eof(); t.next())
                for (const FieldDef& f : t.fields())
                    t.asString(f.name);
        } catch (const Error&) {
            ++rejected;
        }
    }
    EXPECT_GT(rejected, 0);
    EXPECT_GT(loaded, 0);
}

TEST(ReaderFuzz, ReplyReaderSurvivesMutatedReplies) {
    const QByteArray seed = R"({"result":[{"datacontent":")" + EncodeBase64(sampleDataSet()) +
                            R"(","datapage":"1","datacount":2,"msg":"\u6210\u529f"}]})";
    Mutator mutator(fuzzSeed(7));
    for (int i = 0, n = fuzzIterations(3000); i < n; ++i) {
        const QByteArray input = mutator.mutate(seed);
        try {
            const auto answer = ResultEnvelope::resultObject(input);
            if (!answer)
                continue;
            EXPECT_LE(answer->keys().size(), input.size());
            for (const QString& key : answer->keys())
                answer->value(key);
            MemTable t;
            ReadFdJson(DecodeBase64ToStream(answer->utf8Value(QStringLiteral("datacontent"))), t);
            answer->integerValue(QStringLiteral("datacount"));
        } catch (const Error&) {
        }
    }
}

// Shapes that make far more cells than bytes, among them the ones that took the client to gigabytes, at random
// sizes: each loads within the bounds that its size allows, or is refused with the reader's error.
TEST(ReaderFuzz, DataSetReaderBoundsWhatAPayloadMakes) {
    struct Shape {
        int columns;
        int rows;
        QByteArray row;
        bool refused;
    };
    std::vector<Shape> shapes = {
        {2000, 100000, "{}", true},
        {10000, 200000, "{}", true},
        {DataSetLimits::MaxColumns + 1, 1, "{}", true},
        {20, 1000, R"({"RowID":1,"Original":{"c3":7}})", false},
    };
    std::mt19937 random(fuzzSeed(2323));
    const auto logUniform = [&](int max) {
        return int(std::exp(std::uniform_real_distribution<double>(0, std::log(double(max)))(random)));
    };
    const QByteArray rowKinds[] = {"{}", R"({"Original":{}})", R"({"RowID":12,"Original":{"c0":1}})",
                                   R"({"RowState":"Deleted","Original":{}})", R"({"Current":{"c1":-5},"Original":{}})"};
    for (int i = 0, n = fuzzIterations(40); i < n; ++i) {
        const int columns = logUniform(6000); // rows × columns kept to a few million: the test's own memory
        shapes.push_back({columns, logUniform(std::min(300000, 5000000 / columns)), rowKinds[i % 5], false});
    }
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.columns << " columns x " << shape.rows << " rows of "
                                        << shape.row.constData());
        const QByteArray payload = shapedDataSet(shape.columns, shape.rows, shape.row);
        MemTable t;
        try {
            ReadFdJson(payload, t);
            EXPECT_FALSE(shape.refused);
            EXPECT_LE(qint64(t.recordCount()) * std::max(1, t.fieldCount()), DataSetLimits::cellsFor(payload.size()));
        } catch (const Error& e) {
            EXPECT_TRUE(shape.refused || shape.columns > DataSetLimits::MaxColumns ||
                        qint64(shape.rows) * shape.columns > DataSetLimits::cellsFor(payload.size()))
                << e.message().toStdString();
            EXPECT_FALSE(t.active());
        }
    }
}

// Within the bounds a payload may still need more memory than there is: the reader says so with its own error, and
// no allocation failure escapes. Run in a process of its own with a cap on its address space.
TEST(ReaderFuzz, DataSetReaderTurnsMemoryExhaustionIntoItsError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 200 columns, one value per row: about 6.7 cells per byte, within the bounds, some 40 million cells.
    const auto run = [] {
        const QByteArray payload = shapedDataSet(200, 200000, R"({"Original":{"c0":1234567890}})");
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        qint64 vmKb = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                vmKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        cap.rlim_cur = rlim_t(vmKb * 1024 + 160 * 1024 * 1024);
        setrlimit(RLIMIT_AS, &cap);
        MemTable t;
        try {
            ReadFdJson(payload, t);
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(e.message().contains(QLatin1String("memory")) ? 0 : 3);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "not enough memory");
#endif
}

// config.ini as an operator may bring it, in each encoding the reader takes: reading never fails, and a write is
// read back as written, growing the file by one line at most, whatever the rest of the file holds.
TEST(ReaderFuzz, SettingsFileReaderSurvivesMutatedFiles) {
    const QString text = QStringLiteral("; 设置\r\n[Other]\r\nMoreSoft=0\r\nPrintPreview=1\r\ncreaterightmenu = 2\r\n"
                                        "Soft_ID_Ver=5.5\r\n名称=\"打印助理\"\r\n[其他]\r\nx=1\r\n");
    QStringEncoder gb("GB18030");
    const QByteArray seeds[] = {
        QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
        "\xEF\xBB\xBF" + text.toUtf8(),
        text.toUtf8(),
        gb.encode(text),
    };
    qrx::test::TestFolder folder(false);
    const QString path = folder.file(QStringLiteral("config.ini"));
    const IniFile ini(path);
    Mutator mutator(fuzzSeed(1101));
    for (int i = 0, n = fuzzIterations(1500); i < n; ++i) {
        const QByteArray input = mutator.mutate(seeds[i % 4]);
        folder.write(QStringLiteral("config.ini"), input);
        ini.readInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0);
        ini.readFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), -1.0);
        ini.readString(QStringLiteral("Other"), QStringLiteral("名称"), QString());
        const int value = i % 3;
        ini.writeInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), value);
        ASSERT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), -1), value)
            << "input " << input.toHex().toStdString();
        EXPECT_LE(QFile(path).size(), input.size() + 128);
    }
}

namespace {

qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Whitespace in front of a payload or a reply, however long, is skipped where it lies, not copied: the peak resident
// memory stays near where it was.
TEST(ReaderFuzz, LongWhitespaceInFrontIsNotCopied) {
    const QByteArray spaces(128 * 1024 * 1024, ' ');
    const QByteArray payload = spaces + sampleDataSet();
    const QByteArray reply = spaces + R"({"result":[{"datacontent":")" + EncodeBase64(sampleDataSet()) + R"("}]})";
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    MemTable t;
    ReadFdJson(payload, t);
    EXPECT_EQ(t.recordCount(), 2);
    const auto answer = ResultEnvelope::resultObject(reply);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->value(QStringLiteral("datacontent")).isEmpty());
    EXPECT_LT(statusKb("VmHWM:") - before, 64 * 1024);
}
