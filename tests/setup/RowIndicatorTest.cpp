#include "setup/GridRowIndicator.h"
#include "setup/GridStyles.h"
#include "setup/GridView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using Kind = IndicatorItem::Kind;

TEST(RowIndicator, Texts) {
    const auto row = [](int r, int levels, bool group, int level = 0, int parentRow = -1, int g = 0, int p = 0) {
        return IndicatorRowInfo{r, levels, group, level, parentRow, g, p};
    };
    const struct {
        Kind kind;
        IndicatorRowInfo info;
        const char* text;
    } cases[] = {
        {Kind::Header, {}, "序号"},
        {Kind::Footer, {}, ""},
        {Kind::Other, {}, ""},
        {Kind::Row, row(0, 0, false), "1"},
        {Kind::Row, row(9, 0, false), "10"},
        {Kind::Row, row(5, 1, false, 0, 3), "2"}, // second row under its group
        {Kind::Row, row(0, 2, true, 0, -1, 0), "[+]"},
        {Kind::Row, row(4, 2, true, 1, 0, 5, 3), "(2+)"},
        {Kind::Row, row(4, 2, true, 1, 0, 5, 0), "(5+)"},
        {Kind::Row, row(2, 1, true, 0, -1, 1), "(2+)"},
        {Kind::Row, row(2, 3, true, 1, -1, 6, 2), "(7+)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowIndicatorText(c.kind, c.info), QString::fromUtf8(c.text)) << c.text;
}

TEST(RowIndicator, Looks) {
    const QColor text(Qt::black);
    const QColor marked(24, 144, 255);
    const struct {
        Kind kind;
        const char* text;
        bool selected;
        int records;
        QColor colour;
        bool bold;
        int size;
        Qt::Alignment alignment;
    } cases[] = {
        {Kind::Header, "序号", false, 3, text, false, 0, Qt::AlignLeft | Qt::AlignTop},
        {Kind::Row, "2", false, 3, text, false, 0, Qt::AlignLeft | Qt::AlignTop},
        {Kind::Row, "2", true, 3, marked, true, 0, Qt::AlignLeft | Qt::AlignTop},
        {Kind::Row, "2", true, 0, text, false, 0, Qt::AlignLeft | Qt::AlignTop},
        {Kind::Row, "[+]", false, 3, QColor(255, 0, 255), true, 11, Qt::AlignRight | Qt::AlignTop},
        {Kind::Row, "(2+)", true, 3, QColor(0, 0, 255), true, 11, Qt::AlignCenter},
        {Kind::Footer, "", false, 3, QColor(), false, 0, Qt::AlignLeft | Qt::AlignTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const IndicatorLook look = RowIndicatorLook(c.kind, QString::fromUtf8(c.text), c.selected, c.records, 11, text);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.pointSize, c.size);
        EXPECT_EQ(look.alignment, c.alignment);
    }
}

TEST(RowIndicator, SelectedRowsAreDrawnInTheMarkColour) {
    qrx::MemTable table;
    table.open({{QStringLiteral("name"), qrx::FieldType::String}},
               {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    QDialog window;
    auto* grid = new GridView(&window);
    auto* model = new GridTableModel(table, {{QStringLiteral("名称"), QStringLiteral("name")}}, grid);
    grid->setGridModel(model);
    grid->setCheckBoxesOnRows(true);
    grid->customIndicatorDrawing = [](GridView& v, QPainter& p, const IndicatorItem& i, bool& done) {
        DrawRowIndicator(v, p, i, done);
    };
    grid->resize(300, 200);
    window.resize(300, 200);
    window.show();
    grid->selectOnlyRow(1);

    QHeaderView* header = grid->verticalHeader();
    EXPECT_EQ(header->width(), GridView::IndicatorWidth + GridView::CheckBoxWidth);
    const auto marksIn = [&](int row) {
        QImage image(header->width(), header->sectionSize(row), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        grid->paintIndicatorCell(painter, image.rect(), Kind::Row, row);
        painter.end();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < GridView::IndicatorWidth; ++x)
                n += QColor(image.pixel(x, y)) == QColor(24, 144, 255);
        return n;
    };
    EXPECT_GT(marksIn(1), 0);
    EXPECT_EQ(marksIn(0), 0);
    EXPECT_EQ(marksIn(2), 0);
}

TEST(RowIndicator, CheckBoxesTickRowsAndTheHeaderTicksAllOrNone) {
    qrx::MemTable table;
    table.open({{QStringLiteral("name"), qrx::FieldType::String}},
               {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    QDialog window;
    auto* grid = new GridView(&window);
    grid->setGridModel(new GridTableModel(table, {{QStringLiteral("名称"), QStringLiteral("name")}}, grid));
    grid->setCheckBoxesOnRows(true);
    window.resize(300, 200);
    grid->resize(300, 200);
    window.show();
    grid->selectOnlyRow(0);

    QHeaderView* header = grid->verticalHeader();
    const auto tick = [&](int row) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(GridView::IndicatorWidth + 5, header->sectionViewportPosition(row) + 3));
    };
    tick(2);
    EXPECT_EQ(grid->selectedRowIndexes(), QList<int>({0, 2}));
    tick(0);
    EXPECT_EQ(grid->selectedRowIndexes(), QList<int>({2}));

    auto* corner = grid->findChild<QAbstractButton*>();
    ASSERT_TRUE(corner);
    corner->click();
    EXPECT_EQ(grid->selectedRowIndexes(), QList<int>({0, 1, 2}));
    corner->click();
    EXPECT_EQ(grid->selectedRowIndexes(), QList<int>());
}

// A selected row is drawn bold: a text that just fits in its normal weight wraps in bold, and its row must be high
// enough for the bold lines.
TEST(GridCells, BoldSelectedTextIsNotCut) {
    const QString text = QStringLiteral("2026-12-14 09:20:32");
    qrx::MemTable table;
    table.open(
        {{QStringLiteral("postdatetime"), qrx::FieldType::String}, {QStringLiteral("postop"), qrx::FieldType::String}},
        {{text, QStringLiteral("管理员")}, {text, QStringLiteral("管理员")}});
    QDialog window;
    auto* grid = new GridView(&window);
    // The narrow column is not the last one, which takes what is left of the width.
    auto* model = new GridTableModel(table,
                                     {{QStringLiteral("更新时间"), QStringLiteral("postdatetime")},
                                      {QStringLiteral("更新人"), QStringLiteral("postop")}},
                                     grid);
    grid->setGridModel(model);
    grid->applyStyles(GridStyles::make(9, 9));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QFont bold = grid->font();
    bold.setBold(true);
    const int plainWidth = QFontMetrics(grid->font()).horizontalAdvance(text);
    const int boldWidth = QFontMetrics(bold).horizontalAdvance(text);
    ASSERT_GT(boldWidth, plainWidth + 2);
    grid->setColumnWidth(0, plainWidth + 8); // the cell's text margins are 6 pixels
    window.resize(400, 200);
    grid->resize(400, 200);
    window.show();
    grid->selectOnlyRow(0);
    QCoreApplication::processEvents();
    const int twoBoldLines = QFontMetrics(bold).height() * 2;
    EXPECT_GE(grid->rowHeight(0), twoBoldLines);
}
