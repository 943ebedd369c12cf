#include "platform/Json.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace qrx;

TEST(RequestEnvelope, KeepsOrderDuplicatesAndWritesRawUtf8) {
    RequestEnvelope r;
    r.addNumber(QStringLiteral("accountid"), 12)
        .addString(QStringLiteral("condition"), QStringLiteral("a.name='打印' and b=\"x\"\\\n"))
        .addNumber(QStringLiteral("big"), qint64(1) << 40)
        .addNumber(QStringLiteral("ver"), 1.3)
        .addNumber(QStringLiteral("whole"), 2.0)
        .addString(QStringLiteral("loginflag"), QStringLiteral("1"));
    EXPECT_EQ(r.count(), 7);
    const QByteArray expected =
        QStringLiteral("{\"loginflag\":\"0\",\"accountid\":12,\"condition\":\"a.name='打印' and "
                       "b=\\\"x\\\"\\\\\\n\",\"big\":1099511627776,\"ver\":1.3,\"whole\":2,"
                       "\"loginflag\":\"1\"}")
            .toUtf8();
    EXPECT_EQ(r.toUtf8(), expected);
    // Serialising does not close the object: it can grow and be written again.
    r.addString(QStringLiteral("more"), QString());
    EXPECT_TRUE(r.toUtf8().endsWith(",\"more\":\"\"}"));
}

TEST(ResultEnvelope, FindsTheAnswerObjectByPosition) {
    struct Case {
        const char* name;
        QByteArray body;
        bool found;
        const char* msg; // value of "msg" when found
    };
    const std::vector<Case> cases = {
        {"usual", R"({"result":[{"msg":"ok"}]})", true, "ok"},
        {"other name", R"({"anything":[{"msg":"x"},{"msg":"second"}],"result":[{"msg":"no"}]})", true, "x"},
        {"number kept as written", R"({"r":[{"msg":12.50}]})", true, "12.50"},
        {"escapes", R"({"r":[{"msg":"\u6253\u5370\n"}]})", true, "打印\n"},
        {"byte-order mark", "\xEF\xBB\xBF{\"r\":[{\"msg\":\"b\"}]}", true, "b"},
        {"bool and null", R"({"r":[{"msg":true}]})", true, "true"},
        {"not JSON", "<html>500</html>", false, ""},
        {"empty body", "", false, ""},
        {"array root", R"([{"msg":"x"}])", false, ""},
        {"first member not array", R"({"error":"boom","result":[{"msg":"x"}]})", false, ""},
        {"first element not object", R"({"result":["x"]})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = ResultEnvelope::resultObject(c.body);
        ASSERT_EQ(answer.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(answer->value(QStringLiteral("msg")), QString::fromUtf8(c.msg));
        }
    }
}

TEST(ResultEnvelope, EmptyResultAndMissingKeysAreFailures) {
    EXPECT_THROW(ResultEnvelope::resultObject(R"({"result":[]})"), Error);
    EXPECT_THROW(ResultEnvelope::resultObject("{}"), Error);
    const auto answer = ResultEnvelope::resultObject(R"({"result":[{"n":" 42","bad":"4x","obj":{}}]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->integerValue(QStringLiteral("n")), 42);
    EXPECT_EQ(answer->value(QStringLiteral("obj")), QString());
    EXPECT_FALSE(answer->contains(QStringLiteral("N")));
    try {
        answer->value(QStringLiteral("datacount"));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"datacount\"")));
    }
    EXPECT_THROW(answer->integerValue(QStringLiteral("bad")), Error);
    EXPECT_EQ(answer->keys(), QStringList({QStringLiteral("n"), QStringLiteral("bad"), QStringLiteral("obj")}));
}
