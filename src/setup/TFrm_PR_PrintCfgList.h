#pragma once

#include "platform/Sqlite.h"
#include "setup/StyleReport.h"

#include <QDialog>

class GridTableModel;
class GridView;
class QFrame;
class QPushButton;
class TClt_DM1;

// The print-style list: the styles stored on this station (table printcfg), each opened with the server's sample
// data in a preview (or printed at once on a station set to print), handed to a template editor, or deleted with
// its template file. Works on the user-interface thread; Esc closes it.
class TFrm_PR_PrintCfgList : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinWidth = 835;
    static constexpr int MinHeight = 500;

    TFrm_PR_PrintCfgList(TClt_DM1& dm, QWidget* owner = nullptr);
    ~TFrm_PR_PrintCfgList() override;

    void setOutput(ReportOutput output) { m_output = std::move(output); }

    void FormShow();
    void onEditClicked();    // "编辑样式"
    void onPreviewClicked(); // "预览样式"
    void onDeleteClicked();  // "删除样式"
    void onExitClicked();    // "退出(&C)"

    // The focused row of the grid (0-based), -1 without rows.
    int currentRow() const;
    void setCurrentRow(int row);
    qrx::MemTable& rows() { return Query_Print.result(); }

    QFrame* buttonPanel;
    QPushButton* editButton;
    QPushButton* deleteButton;
    QPushButton* previewButton;
    QFrame* exitPanel;
    QPushButton* exitButton;
    GridView* styleGrid;
    GridTableModel* styleModel;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openCurrentStyle(int mode, const QString& noFileText, const QString& missingFileText);
    void loadList();

    TClt_DM1& m_dm;
    qrx::SqliteQuery Query_Print; // the list's own query on the print-style connection
    ReportOutput m_output;
    bool m_shown = false;
};
