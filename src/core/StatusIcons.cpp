#include "core/StatusIcons.h"

#include <QFont>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

struct Look {
    QColor colour;
    QString glyph;
};

QIcon drawBadge(int size, const Look& look, bool square) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    const QRectF box(1, 1, size - 2, size - 2);
    if (square)
        p.drawRoundedRect(box, size / 5.0, size / 5.0);
    else
        p.drawEllipse(box);
    QFont font;
    font.setBold(true);
    font.setPixelSize(int(size * 0.55));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, look.glyph);
    return QIcon(pixmap);
}

} // namespace

QIcon StatusIcons::billStatus(int index) {
    static QMutex mutex;
    static QHash<int, QIcon> cache;
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(index); it != cache.constEnd())
        return *it;
    Look look{QColor(0x3D, 0x7E, 0xE0), QStringLiteral("!")};
    switch (index) {
    case 4:
        look = {QColor(0xE0, 0x8A, 0x1E), QStringLiteral("?")};
        break;
    case 5:
        look = {QColor(0x2E, 0xA0, 0x4F), QStringLiteral("✓")};
        break;
    case 7:
        look = {QColor(0x7A, 0x5C, 0xC8), QStringLiteral("i")};
        break;
    case 8:
        look = {QColor(0xD0, 0x30, 0x30), QStringLiteral("✕")};
        break;
    case 9:
        look = {QColor(0x2E, 0xA0, 0x4F), QStringLiteral("▶")};
        break;
    case 10:
        look = {QColor(0x80, 0x80, 0x80), QStringLiteral("■")};
        break;
    default:
        break;
    }
    const QIcon icon = drawBadge(24, look, false);
    cache.insert(index, icon);
    return icon;
}

QIcon StatusIcons::mainLarge(int index) {
    static const QHash<int, Look> looks = {
        {0, {QColor(0x2E, 0xA0, 0x4F), QStringLiteral("▶")}},  {1, {QColor(0x90, 0x90, 0x90), QStringLiteral("■")}},
        {5, {QColor(0xD0, 0x30, 0x30), QStringLiteral("×")}},  {7, {QColor(0x3D, 0x7E, 0xE0), QStringLiteral("⚙")}},
        {8, {QColor(0x1E, 0x90, 0xC0), QStringLiteral("⇄")}},  {9, {QColor(0x7A, 0x5C, 0xC8), QStringLiteral("▤")}},
        {10, {QColor(0xE0, 0x8A, 0x1E), QStringLiteral("↻")}}, {11, {QColor(0xC0, 0x50, 0x20), QStringLiteral("⟳")}},
    };
    return drawBadge(32, looks.value(index, {QColor(0x80, 0x80, 0x80), QString()}), true);
}

QIcon StatusIcons::application() {
    return drawBadge(64, {QColor(0x18, 0x90, 0xFF), QStringLiteral("印")}, true);
}
