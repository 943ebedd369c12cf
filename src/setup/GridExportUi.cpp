#include "setup/GridExportUi.h"

#include "core/shared/ErrorLog.h"
#include "core/shared/Messages.h"
#include "platform/Error.h"
#include "setup/GridSaveDialog.h"
#include "setup/GridView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QTabWidget>

GridExportTable CollectGridExport(const GridView& grid, const QString& sheetName) {
    GridExportTable out;
    out.sheetName = sheetName;
    const GridTableModel* model = grid.gridModel();
    if (!model)
        return out;
    std::vector<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        columns.push_back(c);
        out.headers << model->columns()[size_t(c)].caption;
        const int f = model->table().fieldIndex(model->columns()[size_t(c)].field);
        const qrx::FieldType type = f >= 0 ? model->table().fields()[size_t(f)].type : qrx::FieldType::String;
        out.numeric.push_back(model->columns()[size_t(c)].kind == GridColumn::Kind::Text &&
                              (type == qrx::FieldType::Integer || type == qrx::FieldType::Float ||
                               type == qrx::FieldType::Currency || type == qrx::FieldType::Bcd));
    }
    const auto addRow = [&](int row) {
        QStringList values;
        for (int c : columns)
            values << model->displayText(row, c);
        out.rows.push_back(values);
    };
    if (grid.checkBoxesOnRows()) {
        for (int row : grid.selectedRowIndexes())
            addRow(row);
    } else {
        for (int row = 0; row < model->rowCount(); ++row)
            addRow(row);
    }
    return out;
}

namespace {

// The caption of the tab page the grid sits on, empty when it sits elsewhere.
QString tabCaptionOf(const QWidget& grid) {
    QWidget* page = grid.parentWidget();
    if (!page)
        return {};
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs)
        return {};
    const int i = tabs->indexOf(page);
    return i >= 0 ? tabs->tabText(i) : QString();
}

QStringList exportFilters() {
    QStringList filters;
    for (const GridExportKindInfo& k : GridExportKinds())
        filters << k.filter;
    return filters;
}

} // namespace

void ExportGridToFile(QWidget* form, GridView& grid) {
    if (grid.rowCountInView() == 0) {
        ShowInfoMessage(QStringLiteral("当前无数据！"));
        return;
    }
    const QString caption = form ? form->windowTitle() : QString();
    const QString proposed = GridExportBaseName(caption, tabCaptionOf(grid), QDateTime::currentDateTime());
    QString message;
    bool waitCursor = false;
    try {
        const auto choice = GridSaveDialogs().choose(form, proposed, exportFilters(), QStringLiteral("xlsx"));
        if (choice) {
            const GridExportKind kind = GridExportKindOf(choice->filterIndex);
            // The file is written under the kind's extension: ask about and report that file.
            const QString target = GridExportTargetName(choice->fileName, kind);
            if (!QFileInfo::exists(target) || AskQuestion(QStringLiteral("文件名已存在，是否覆盖？"))) {
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                waitCursor = true;
                WriteGridExport(CollectGridExport(grid, caption), target, kind);
                message = QStringLiteral("导出成功！已保存到本机电脑上：") + target;
            }
        }
    } catch (...) {
        WriteErrorLog(0, QStringLiteral("gridtofile_10000"), qrx::exceptionMessage(std::current_exception()));
        message = QStringLiteral("导出失败！");
    }
    if (waitCursor)
        QGuiApplication::restoreOverrideCursor();
    if (!message.isEmpty())
        ShowInfoMessage(message);
}
