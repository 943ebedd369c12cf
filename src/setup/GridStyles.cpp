#include "setup/GridStyles.h"

#include <QGuiApplication>
#include <QPalette>

QFont GridCellStyle::font(const QFont& base) const {
    QFont f = base;
    f.setFamilies({QStringLiteral("Tahoma"), base.family()});
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

GridStyles GridStyles::make(int contentSize, int headerSize) {
    const QPalette palette = QGuiApplication::palette();
    const QColor window = palette.color(QPalette::Base);
    const QColor windowText = palette.color(QPalette::Text);
    const auto style = [](QColor background, QColor text, bool bold, int size) {
        return GridCellStyle{std::move(background), std::move(text), bold, size};
    };
    GridStyles s;
    s.content = style(window, windowText, false, contentSize);
    s.contentEven = style(QColor(), windowText, false, contentSize);
    s.contentOdd = style(palette.color(QPalette::ToolTipBase), windowText, false, contentSize);
    s.header = style(QColor(), windowText, false, headerSize);
    s.selection = style(QColor(Qt::yellow), QColor(128, 0, 0), true, contentSize);
    s.footer = style(window, QColor(Qt::red), true, contentSize);
    s.group = style(window, QColor(Qt::blue), true, contentSize);
    s.groupSummary = style(QColor(255, 255, 128), QColor(255, 0, 255), true, contentSize);
    s.background = style(window, QColor(), false, contentSize);
    return s;
}
