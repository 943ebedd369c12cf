#include "platform/QuotedText.h"
#include "platform/Error.h"
#include "platform/FdJson.h"
#include "platform/Json.h"
#include "platform/MemTable.h"
#include "server/FdJsonWriter.h"

#include <gtest/gtest.h>

#include <functional>

using qrx::QuotedText;

TEST(QuotedText, CutsAfterTheLimitWithAnEllipsis) {
    const QString ellipsis(QChar(0x2026));
    const QString pair = QString::fromUtf16(u"\U0001F600"); // one character, two UTF-16 units
    const struct {
        QString text;
        qsizetype max;
        QString quoted;
    } cases[] = {
        {QStringLiteral("abc"), 60, QStringLiteral("abc")},
        {QString(60, QLatin1Char('a')), 60, QString(60, QLatin1Char('a'))},
        {QString(61, QLatin1Char('a')), 60, QString(60, QLatin1Char('a')) + ellipsis},
        {QString(59, QLatin1Char('a')) + pair, 60, QString(59, QLatin1Char('a')) + ellipsis}, // never half a pair
        {QString(600, QChar(0x6570)), 500, QString(500, QChar(0x6570)) + ellipsis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedText(c.text, c.max), c.quoted) << c.text.size();
}

// Where the readers quote a server value that does not read, the message stays short however large the value.
TEST(QuotedText, ReadersQuoteHugeServerValuesCut) {
    const QString huge(5 * 1024 * 1024, QLatin1Char('7'));
    qrx::MemTable table;
    table.open({{QStringLiteral("v"), qrx::FieldType::String}},
               std::vector<qrx::MemTable::Row>{{QVariant(huge + QLatin1Char('x'))}});
    table.first();
    const std::function<void()> failing[] = {
        [&] { table.asInteger(QStringLiteral("v")); },
        [&] { table.asFloat(QStringLiteral("v")); },
        [&] { table.asBoolean(QStringLiteral("v")); },
        [&] { table.asDateTime(QStringLiteral("v")); },
        [&] {
            const auto answer = qrx::ResultEnvelope::resultObject(R"({"result":[{"n":")" + huge.toUtf8() + R"(x"}]})");
            ASSERT_TRUE(answer);
            answer->integerValue(QStringLiteral("n"));
        },
        [&] {
            qrx::MemTable typed;
            typed.open({{QStringLiteral("d"), qrx::FieldType::String}},
                       std::vector<qrx::MemTable::Row>{{QVariant(huge)}});
            QByteArray payload = qrx::WriteFdJson(typed, QStringLiteral("t"));
            payload.replace("\"WideString\"", "\"Date\""); // the same text under a date column
            qrx::MemTable target;
            qrx::ReadFdJson(payload, target);
        },
    };
    for (size_t i = 0; i < std::size(failing); ++i) {
        SCOPED_TRACE(i);
        try {
            failing[i]();
            ADD_FAILURE() << "no error";
        } catch (const qrx::Error& e) {
            EXPECT_LT(e.message().size(), 300) << e.message().left(300).toStdString();
            EXPECT_TRUE(e.message().contains(QString(60, QLatin1Char('7')) + QChar(0x2026)))
                << e.message().left(300).toStdString();
        }
    }
}
