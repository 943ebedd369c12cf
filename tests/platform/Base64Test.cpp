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

// Long texts are decoded sixteen characters at a time where the processor can: every byte value at every place
// of such a text gives what Qt's decoder gives (line breaks skipped), or the error at that place.
TEST(Base64, EveryByteAtEveryPlaceOfALongText) {
    QByteArray bytes;
    for (int i = 0; i < 120; ++i)
        bytes.append(char(i * 37 + 11));
    for (const qsizetype length : {32, 44, 48, 64, 80, 128, 156}) {
        const QByteArray text = EncodeBase64(bytes.left(length / 4 * 3)).left(length);
        for (qsizetype at = 0; at < text.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                QByteArray changed = text;
                changed[at] = char(c);
                SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << c << " at " << at);
                const bool lineBreak = c == '\r' || c == '\n';
                const auto strict = QByteArray::fromBase64Encoding(
                    lineBreak ? QByteArray(changed).remove(at, 1) : changed, QByteArray::AbortOnBase64DecodingErrors);
                if (strict && c != '=') {
                    EXPECT_EQ(DecodeBase64(changed), strict.decoded);
                    EXPECT_EQ(DecodeBase64ToStream(QByteArray(changed)), strict.decoded);
                } else if (c != '=') {
                    try {
                        DecodeBase64ToStream(QByteArray(changed));
                        ADD_FAILURE() << "no error";
                    } catch (const Error& e) {
                        EXPECT_TRUE(e.message().endsWith(QStringLiteral("at position %1").arg(at)))
                            << e.message().toStdString();
                    }
                } else if (at < text.size() - 2) { // padding inside the text
                    EXPECT_THROW(DecodeBase64ToStream(QByteArray(changed)), Error);
                }
            }
        }
    }
}
