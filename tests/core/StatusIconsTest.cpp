// The program's pictures are vector images of its own, without text (the same whatever fonts the desktop has),
// drawn at the screen's resolution, each in its colour.
#include "core/StatusIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// The colour most of a picture's opaque pixels have: the badge behind the sign.
QColor mainColour(const QImage& picture) {
    QHash<QRgb, int> counts;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    return QColor::fromRgba(best);
}

struct Picture {
    const char* name;
    QIcon (*make)();
    int size;
    QColor colour;
};

const Picture kPictures[] = {
    // Run log: 成功, 失败 (its row red), 提醒 (its row blue), 异常, 启动, 停止, 检测.
    {"status-5", [] { return StatusIcons::billStatus(5); }, 24, QColor(0x2E, 0xA0, 0x4F)},
    {"status-8", [] { return StatusIcons::billStatus(8); }, 24, QColor(0xD0, 0x30, 0x30)},
    {"status-0", [] { return StatusIcons::billStatus(0); }, 24, QColor(0x3D, 0x7E, 0xE0)},
    {"status-4", [] { return StatusIcons::billStatus(4); }, 24, QColor(0xE0, 0x8A, 0x1E)},
    {"status-9", [] { return StatusIcons::billStatus(9); }, 24, QColor(0x2E, 0xA0, 0x4F)},
    {"status-10", [] { return StatusIcons::billStatus(10); }, 24, QColor(0x80, 0x80, 0x80)},
    {"status-7", [] { return StatusIcons::billStatus(7); }, 24, QColor(0x7A, 0x5C, 0xC8)},
    {"status-other", [] { return StatusIcons::billStatus(-1); }, 24, QColor(0x3D, 0x7E, 0xE0)},
    // Tool bar: service started and stopped, exit, server, channels, styles, the two synchronisations.
    {"main-0", [] { return StatusIcons::mainLarge(0); }, 32, QColor(0x2E, 0xA0, 0x4F)},
    {"main-1", [] { return StatusIcons::mainLarge(1); }, 32, QColor(0x90, 0x90, 0x90)},
    {"main-5", [] { return StatusIcons::mainLarge(5); }, 32, QColor(0xD0, 0x30, 0x30)},
    {"main-7", [] { return StatusIcons::mainLarge(7); }, 32, QColor(0x3D, 0x7E, 0xE0)},
    {"main-8", [] { return StatusIcons::mainLarge(8); }, 32, QColor(0x1E, 0x90, 0xC0)},
    {"main-9", [] { return StatusIcons::mainLarge(9); }, 32, QColor(0x7A, 0x5C, 0xC8)},
    {"main-10", [] { return StatusIcons::mainLarge(10); }, 32, QColor(0xE0, 0x8A, 0x1E)},
    {"main-11", [] { return StatusIcons::mainLarge(11); }, 32, QColor(0xC0, 0x50, 0x20)},
    // The window, message box and notification-area icon.
    {"application", [] { return StatusIcons::application(); }, 32, QColor(0x18, 0x90, 0xFF)},
};

} // namespace

TEST(StatusIcons, VectorPicturesInTheirColours) {
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.name);
        const QIcon icon = p.make();
        ASSERT_FALSE(icon.isNull());
        const QImage plain = icon.pixmap(p.size).toImage();
        ASSERT_EQ(plain.size(), QSize(p.size, p.size));
        EXPECT_EQ(mainColour(plain), p.colour);

        // Drawn at twice the resolution for a screen at scale 2, not stretched from the small one.
        const QPixmap twice = icon.pixmap(QSize(p.size, p.size), 2.0);
        EXPECT_EQ(twice.size(), QSize(p.size * 2, p.size * 2));
        EXPECT_EQ(twice.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  icon.pixmap(p.size * 2).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));

        // A vector picture: it is drawn at any size asked for, not stretched from a small one.
        EXPECT_EQ(icon.pixmap(256).size(), QSize(256, 256));
    }
    // Shapes only: no text, whose look would depend on the fonts installed.
    const QStringList names = QDir(QStringLiteral(":/forms/icons")).entryList({QStringLiteral("*.svg")});
    EXPECT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile svg(QStringLiteral(":/forms/icons/") + name);
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_FALSE(svg.readAll().contains("<text")) << name.toStdString();
    }
    EXPECT_TRUE(StatusIcons::mainLarge(3).isNull());
}
