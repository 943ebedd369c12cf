#pragma once

#include "setup/GridRowIndicator.h"
#include "setup/GridStyles.h"
#include "setup/GridTableModel.h"

#include <QTableView>
#include <functional>

// A grid list: a table over a GridTableModel with a drawn row-number (indicator) column, optional check boxes in
// that column on the data rows and on its header, whole-row multi-selection, sorting by display text and a text
// shown when there are no rows.
class GridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int IndicatorWidth = 35;
    static constexpr int CheckBoxWidth = 18;

    explicit GridView(QWidget* parent = nullptr);

    void setGridModel(GridTableModel* model);
    GridTableModel* gridModel() const { return m_model; }
    void applyStyles(const GridStyles& styles);

    // The view shows check boxes on its data rows (and its header); an export then writes the selected rows only.
    void setCheckBoxesOnRows(bool on);
    bool checkBoxesOnRows() const { return m_checkBoxes; }
    void setEmptyText(const QString& text);

    int rowCountInView() const { return m_model ? m_model->rowCount() : 0; }
    int recordCount() const { return m_model ? m_model->table().recordCount() : 0; }
    bool isRowSelected(int row) const;
    QList<int> selectedRowIndexes() const; // ascending
    int focusedRow() const;                // -1 when none
    void selectOnlyRow(int row);           // makes it the current row too
    void toggleRowSelected(int row);
    void toggleAllSelected();
    void clearSorting();

    // The owner's own drawing of an indicator cell; when it leaves done false, the grid draws the cell itself.
    std::function<void(GridView&, QPainter&, const IndicatorItem&, bool&)> customIndicatorDrawing;

    // Paints one indicator cell as the grid does (used by the header and the corner).
    void paintIndicatorCell(QPainter& painter, const QRect& rect, IndicatorItem::Kind kind, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridTableModel* m_model = nullptr;
    bool m_checkBoxes = false;
    QString m_emptyText;
    QWidget* m_corner = nullptr;
};
