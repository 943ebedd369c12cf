#include "platform/Json.h"
#include "platform/Error.h"

#include <span>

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
        {"bytes that are not UTF-8", "{\"r\":[{\"m\xFFsg\":\"no\",\"msg\":\"a\xFF\xC0\xAF b\xE6\"}]}", true,
         "a\xFF\xC0\xAF b\xE6"},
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

// A payload is decoded where it lies in the reply: the bytes come back followed by a NUL, and the text is used up,
// so that a later read cannot mistake the decoded bytes for the text. Values that are not strings decode their
// text form, as reading them gives it.
TEST(ResultEnvelope, Base64IsDecodedInThePlaceOfItsText) {
    struct Case {
        const char* value; // as written in the reply
        QByteArray bytes;  // decoded; empty for an error
        bool error;
    };
    const Case cases[] = {
        {R"("eyJhIjoxfQ==")", R"({"a":1})", false},
        {R"("eyJhIjoxfQ")", R"({"a":1})", false},       // padding left out
        {R"("eyJh\r\nIjoxfQ==")", R"({"a":1})", false}, // a line break, escaped as JSON writes it
        {R"("")", "", false},
        {R"("eyJh!joxfQ==")", "", true},
        {R"("e")", "", true},
        {"1234", QByteArray("\xD7\x6D\xF8", 3), false},
        {"{}", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto answer =
            ResultEnvelope::resultObject(QByteArray(R"({"result":[{"datacontent":)") + c.value + R"(,"n":1}]})");
        ASSERT_TRUE(answer);
        if (c.error) {
            EXPECT_THROW(answer->decodeBase64InPlace(QStringLiteral("datacontent")), Error);
            continue;
        }
        const std::span<char> bytes = answer->decodeBase64InPlace(QStringLiteral("datacontent"));
        EXPECT_EQ(QByteArray(bytes.data(), qsizetype(bytes.size())), c.bytes);
        EXPECT_EQ(bytes.data()[bytes.size()], '\0');
        EXPECT_EQ(answer->value(QStringLiteral("n")), QStringLiteral("1"));
        if (c.value[0] == '"') {
            EXPECT_THROW(answer->utf8View(QStringLiteral("datacontent")), Error);
        }
    }
    EXPECT_THROW(ResultEnvelope::resultObject(QByteArray(R"({"result":[{"n":1}]})"))
                     ->decodeBase64InPlace(QStringLiteral("datacontent")),
                 Error);
}

TEST(ResultEnvelope, ParseNamesTheShapeAndNeverRaises) {
    const struct {
        const char* name;
        QByteArray body;
        ReplyShape shape;
    } cases[] = {
        {"answer", R"({"result":[{"msg":"ok"}]})", ReplyShape::Answer},
        {"answer after whitespace and a byte-order mark", " \n\xEF\xBB\xBF{\"r\":[{\"msg\":\"ok\"}]}",
         ReplyShape::Answer},
        {"not JSON", "<html>502</html>", ReplyShape::NotJson},
        {"empty body", "", ReplyShape::NotJson},
        {"string root", R"("busy")", ReplyShape::NotObject},
        {"array root", R"([{"msg":"x"}])", ReplyShape::NotObject},
        {"no member", "{}", ReplyShape::NoMembers},
        {"first member not an array", R"({"error":"x","result":[{}]})", ReplyShape::FirstNotArray},
        {"empty array", R"({"result":[]})", ReplyShape::EmptyArray},
        {"first element not an object", R"({"result":["x",{}]})", ReplyShape::FirstNotObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedReply reply = ResultEnvelope::parse(c.body);
        EXPECT_EQ(reply.shape, c.shape);
        EXPECT_EQ(reply.answer.has_value(), c.shape == ReplyShape::Answer);
        const bool failedCall = c.shape == ReplyShape::NoMembers || c.shape == ReplyShape::EmptyArray;
        if (failedCall)
            EXPECT_THROW(reply.raiseIfFailedCall(), Error);
        else
            EXPECT_NO_THROW(reply.raiseIfFailedCall());
    }
}

TEST(ResultObject, MemberElementsInTheServersOrder) {
    const auto answer =
        ResultEnvelope::resultObject(R"({"result":[{"a":["名",12,true,null,{}],"msg":"ok","b":[],"a":["x"]}]})");
    ASSERT_TRUE(answer);
    const auto members = answer->memberElements();
    ASSERT_EQ(members.size(), 4u);
    ASSERT_TRUE(members[0]);
    EXPECT_EQ(*members[0], (QStringList{QStringLiteral("名"), QStringLiteral("12"), QStringLiteral("true"),
                                        QStringLiteral("null"), QString()}));
    EXPECT_FALSE(members[1]);
    ASSERT_TRUE(members[2]);
    EXPECT_TRUE(members[2]->isEmpty());
    ASSERT_TRUE(members[3]);
    EXPECT_EQ(*members[3], QStringList{QStringLiteral("x")});
}
