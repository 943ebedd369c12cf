#include "setup/GridView.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace {

// The selection style shows its text bold.
class GridCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    GridCellStyle selection;

    // Rows are as high as their cells' text when selected, so that the bold form of a text that wraps is not cut.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem selected = option;
        selected.state |= QStyle::State_Selected;
        return QStyledItemDelegate::sizeHint(selected, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_Selected)
            option->font.setBold(selection.bold);
    }
};

// The indicator column: row numbers drawn by the grid's owner, and a check box per row when the view shows them.
class IndicatorHeader final : public QHeaderView {
public:
    explicit IndicatorHeader(GridView* view) : QHeaderView(Qt::Vertical, view), m_view(view) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::ResizeToContents);
    }

    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setWidth(GridView::IndicatorWidth + (m_view->checkBoxesOnRows() ? GridView::CheckBoxWidth : 0));
        return s;
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        m_view->paintIndicatorCell(*painter, rect, IndicatorItem::Kind::Row, logicalIndex);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (m_view->checkBoxesOnRows() && event->button() == Qt::LeftButton &&
            event->position().x() >= GridView::IndicatorWidth) {
            const int row = logicalIndexAt(event->position().toPoint());
            if (row >= 0) {
                m_view->toggleRowSelected(row);
                event->accept();
                return;
            }
        }
        QHeaderView::mousePressEvent(event);
    }

private:
    GridView* m_view;
};

void drawCheckBox(QPainter& painter, const QWidget* widget, const QRect& area, bool checked) {
    QStyleOptionButton option;
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    const QSize size(widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                     widget->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
    option.rect = QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
}

} // namespace

GridView::GridView(QWidget* parent) : QTableView(parent) {
    setVerticalHeader(new IndicatorHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    // Tab moves between the window's controls; the arrow keys move within the grid, so the ticked row stays put.
    setTabKeyNavigation(false);
    horizontalHeader()->setSectionsMovable(false);
    // The designed widths; the last column takes what is left.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setItemDelegate(new GridCellDelegate(this));
    setWordWrap(true);

    // The corner above the indicator column is the indicator's header cell: "序号" and the check box that
    // selects every row or none.
    if (auto* corner = findChild<QAbstractButton*>()) {
        m_corner = corner;
        QObject::disconnect(corner, nullptr, this, nullptr);
        connect(corner, &QAbstractButton::clicked, this, [this] {
            if (m_checkBoxes)
                toggleAllSelected();
        });
        corner->installEventFilter(this);
    }
}

void GridView::setGridModel(GridTableModel* model) {
    m_model = model;
    setModel(model);
    for (int c = 0; c < int(model->columns().size()); ++c) {
        setColumnWidth(c, model->columns()[size_t(c)].width);
        setColumnHidden(c, !model->columns()[size_t(c)].visible);
    }
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            m_model->setCurrentRow(current.row());
    });
    // Row numbers and check boxes follow the selection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        verticalHeader()->viewport()->update();
        if (m_corner)
            m_corner->update();
    });
}

void GridView::applyStyles(const GridStyles& styles) {
    if (m_model)
        m_model->setStyles(styles);
    setFont(styles.content.font(font()));
    horizontalHeader()->setFont(styles.header.font(font()));
    QPalette p = palette();
    p.setColor(QPalette::Highlight, styles.selection.background);
    p.setColor(QPalette::HighlightedText, styles.selection.text);
    if (styles.background.background.isValid())
        p.setColor(QPalette::Base, styles.background.background);
    setPalette(p);
    static_cast<GridCellDelegate*>(itemDelegate())->selection = styles.selection;
}

void GridView::setCheckBoxesOnRows(bool on) {
    m_checkBoxes = on;
    verticalHeader()->updateGeometry();
    updateGeometries();
}

void GridView::setEmptyText(const QString& text) {
    m_emptyText = text;
    viewport()->update();
}

bool GridView::isRowSelected(int row) const {
    return selectionModel() && m_model && row >= 0 && row < m_model->rowCount() &&
           selectionModel()->isRowSelected(row, {});
}

QList<int> GridView::selectedRowIndexes() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int GridView::focusedRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void GridView::selectOnlyRow(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridView::toggleRowSelected(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void GridView::toggleAllSelected() {
    if (!m_model || m_model->rowCount() == 0)
        return;
    if (int(selectedRowIndexes().size()) == m_model->rowCount())
        clearSelection();
    else
        selectAll();
}

void GridView::clearSorting() {
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (m_model)
        m_model->clearSort();
}

void GridView::paintIndicatorCell(QPainter& painter, const QRect& rect, IndicatorItem::Kind kind, int row) {
    painter.save();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().brush(QPalette::Button));
    painter.fillRect(rect, palette().brush(QPalette::Button));
    IndicatorItem item{kind, QRect(rect.left(), rect.top(), std::min(IndicatorWidth, rect.width()), rect.height()),
                       row};
    bool done = false;
    if (customIndicatorDrawing)
        customIndicatorDrawing(*this, painter, item, done);
    if (!done && kind == IndicatorItem::Kind::Row)
        painter.drawText(item.bounds, Qt::AlignCenter, QString::number(row + 1));
    if (m_checkBoxes && rect.width() > IndicatorWidth) {
        const QRect box(rect.left() + IndicatorWidth, rect.top(), rect.width() - IndicatorWidth, rect.height());
        const bool checked =
            kind == IndicatorItem::Kind::Row
                ? isRowSelected(row)
                : m_model && m_model->rowCount() > 0 && int(selectedRowIndexes().size()) == m_model->rowCount();
        drawCheckBox(painter, this, box, checked);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.restore();
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (rowCountInView() == 0 && !m_emptyText.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(4, 8, -4, -4), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
    }
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        paintIndicatorCell(painter, m_corner->rect(), IndicatorItem::Kind::Header, -1);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
