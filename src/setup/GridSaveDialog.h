#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The save dialog of the grid export, replaceable so that tests preset the chosen name.
class GridSaveDialog {
public:
    struct Choice {
        QString fileName;
        int filterIndex = 1; // 1-based, as the filter list is given
    };
    virtual ~GridSaveDialog() = default;
    // std::nullopt when the operator cancels.
    virtual std::optional<Choice> choose(QWidget* parent, const QString& proposedName, const QStringList& filters,
                                         const QString& defaultExtension) = 0;
};

// The dialog in use (user-interface thread only); install(nullptr) restores the file dialog.
GridSaveDialog& GridSaveDialogs();
void InstallGridSaveDialog(GridSaveDialog* dialog);
