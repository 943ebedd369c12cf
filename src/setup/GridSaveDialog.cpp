#include "setup/GridSaveDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace {

class FileSaveDialog final : public GridSaveDialog {
public:
    std::optional<Choice> choose(QWidget* parent, const QString& proposedName, const QStringList& filters,
                                 const QString& defaultExtension) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The overwrite question is the export's own; Qt's own dialog speaks Chinese on every desktop.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(defaultExtension);
        dialog.selectFile(proposedName);
        // Size, kind and date as wide as their texts: Qt sizes these columns for short English texts.
        if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
            for (int column : {1, 2, 3})
                list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const int index = int(filters.indexOf(dialog.selectedNameFilter()));
        return Choice{dialog.selectedFiles().constFirst(), index < 0 ? 1 : index + 1};
    }
};

FileSaveDialog g_fileDialog;
GridSaveDialog* g_dialog = &g_fileDialog;

} // namespace

GridSaveDialog& GridSaveDialogs() {
    return *g_dialog;
}

void InstallGridSaveDialog(GridSaveDialog* dialog) {
    g_dialog = dialog ? dialog : &g_fileDialog;
}
