#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qrx::test {

// Acts on the modal window of the moment, as soon as there is one, until act returns true or the returned
// watcher goes.
[[nodiscard]] inline std::unique_ptr<QTimer> WhenModal(std::function<bool(QWidget*)> act) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && act(modal))
            t->stop();
    });
    t->start(10);
    return timer;
}

// A button's caption without its mnemonic: "是(&Y)" reads "是".
inline QString PlainCaption(const QAbstractButton* button) {
    return button ? button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(QLatin1Char('&'))
                  : QString();
}

// How many pixels of two pictures of the same size differ visibly (by more than a faint tint in some channel).
inline int DifferingPixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return -1;
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QColor p = x.pixelColor(col, row), q = y.pixelColor(col, row);
            n += std::abs(p.red() - q.red()) > 40 || std::abs(p.green() - q.green()) > 40 ||
                 std::abs(p.blue() - q.blue()) > 40;
        }
    return n;
}

// The pixels of a picture that differ visibly from one colour.
inline int PixelsUnlike(const QImage& image, const QColor& colour) {
    QImage plain(image.size(), QImage::Format_RGB32);
    plain.fill(colour);
    return DifferingPixels(image, plain);
}

} // namespace qrx::test
