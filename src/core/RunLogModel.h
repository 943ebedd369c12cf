#pragma once

#include "core/RunLogKind.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <deque>

// The rows of the run log, newest first. Adding a row costs the same however long the log is.
class RunLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 7;

    struct Row {
        std::array<QString, ColumnCount> texts; // caption, then the six column texts
        int picture = 0;                        // index in the status pictures
    };

    explicit RunLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Row& row(int r) const { return m_rows[size_t(r)]; }
    void insertTop(Row row);
    void updateRow(int r, const Row& row);
    int findCaption(const QString& part) const; // first row from the top whose caption contains the text; -1

    // One sort by a column: ascending by CompareText when direction is 1, descending when 0.
    void sortByColumn(int column, int direction);

    static QString statusText(RunLogKind kind);
    static int statusPicture(RunLogKind kind); // -1 when the kind sets none
    static QIcon statusIcon(int picture);
    // The platform's CompareText: case of ASCII letters ignored, other characters by code unit.
    static int compareText(const QString& a, const QString& b);

private:
    std::deque<Row> m_rows;
};
