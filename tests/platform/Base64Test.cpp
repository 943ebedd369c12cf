#include "platform/Base64.h"
#include "platform/Error.h"

#include <QBuffer>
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
        EXPECT_EQ(DecodeBase64ToStream(QByteArray(text)), bytes); // in a buffer shared with `text`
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
        EXPECT_THROW(DecodeBase64ToStream(QByteArray(text)), Error);
    }
    EXPECT_THROW(DecodeBase64ToStream(QStringLiteral("Zm9v打印")), Error);
}

// A large payload decoded into a file piece by piece gives the bytes (or the error) of the whole-text decoder,
// whatever falls on the piece boundaries: line breaks, a group split in two, the padding.
TEST(Base64, DecodingIntoADeviceMatchesTheWholeText) {
    QByteArray bytes;
    for (int i = 0; i < 200'000; ++i)
        bytes.append(char(i * 7 + i / 13));
    QByteArray wrapped; // lines of 76 characters, as mail encoders write them
    const QByteArray text = EncodeBase64(bytes.left(200'000 - 1));
    for (qsizetype at = 0; at < text.size(); at += 76)
        wrapped += text.mid(at, 76) + "\r\n";
    const std::vector<QByteArray> good = {text, wrapped, QByteArray(text).replace("=", ""), ""};
    for (const QByteArray& t : good) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        EXPECT_EQ(DecodeBase64ToDevice(t, device), DecodeBase64(t).size());
        EXPECT_EQ(device.data(), DecodeBase64(t));
        EXPECT_EQ(DecodeBase64ToStream(QByteArray(t)), DecodeBase64(t));
    }
    const std::vector<QByteArray> bad = {text + "Zg==", QByteArray(text).insert(65536, '!'), text.left(65537),
                                         QByteArray(text).insert(65535, "=")};
    for (const QByteArray& t : bad) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        EXPECT_THROW(DecodeBase64(t), Error);
        EXPECT_THROW(DecodeBase64ToDevice(t, device), Error);
        EXPECT_THROW(DecodeBase64ToStream(QByteArray(t)), Error);
    }
}
