#include "Base64.h"
#include "Error.h"

#include <gtest/gtest.h>

using namespace qrx;

TEST(Base64, DecodesStandardTextAndSkipsLineBreaks) {
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg", "foob"}, // padding left out
        {"Zm9vYmE", "fooba"},
        {"Zm9v\r\nYmFy", "foobar"},
        {"+/+/", QByteArray("\xFB\xFF\xBF", 3)},
        {"AAEC/w==\n", QByteArray("\x00\x01\x02\xFF", 4)},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text.constData());
        EXPECT_EQ(DecodeBase64ToStream(text), bytes);
        EXPECT_EQ(DecodeBase64ToStream(QString::fromLatin1(text)), bytes);
    }
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(Base64, MalformedTextIsAnError) {
    const std::vector<QByteArray> cases = {
        "Zm9v!", "Zm 9v", "Z", "Zm9vY", "Zg=", "Zg===", "Z===", "Zg==Zg==", "Zm9v-_", "=Zm9", "Zm9v\tYg=="};
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.constData());
        EXPECT_THROW(DecodeBase64(text), Error);
    }
    EXPECT_THROW(DecodeBase64ToStream(QStringLiteral("Zm9v打印")), Error);
}
