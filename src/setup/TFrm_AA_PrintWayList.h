#pragma once

#include "platform/Http.h"
#include "platform/MemTable.h"
#include "setup/GridView.h"

#include <QDialog>
#include <optional>
#include <vector>

class ActivityIndicator;
class QAction;
class QFrame;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The account set an account-set node of the tree stands for.
struct AccountNodeData {
    int id = 0;
    QString name;
};

// "打印通道配置": the print-channel bindings of the local table "printwaycfg", per account set of the server.
// The tree on the left lists the root "全部" and the account sets; the grid lists the bindings of the chosen
// node. Loading and deleting run in the background behind the wait overlay.
class TFrm_AA_PrintWayList : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_PrintWayList(QWidget* owner = nullptr);
    ~TFrm_AA_PrintWayList() override;

    // Event handlers.
    void FormShow();
    void FormClose();
    void onAccountClicked();
    void onAddClicked();
    void onEditClicked();
    void onRowDoubleClicked();
    void onDeleteClicked();
    void onCloseClicked();
    void onRefreshTriggered();
    void onExportTriggered();
    void drawIndicatorCell(GridView& view, QPainter& canvas, const IndicatorItem& item, bool& done);

    // The account tree.
    void BuildAccountTree();
    void LoadAccountTreeThread();
    void FetchAccountList();
    void FillAccountTree();
    void SetTreeIndicator(bool on);

    // Loading the list.
    void RefreshChannelListThread();
    void LoadChannelList();
    void ClearGridSort();

    // Deleting.
    void DeleteChannelsThread();
    void DeleteSelectedChannels(QString& failures);
    void ShowFailedRows(const QString& text);

    // The wait overlay over this window; after hiding it with keepPosition 0 the grid goes back to its first row.
    // The grid keeps painting under the overlay (a grid with its updates off would show blank through it).
    void ShowWaitOverlay(bool show, const QString& text, int keepPosition);

    // The account set of the selected tree node; nothing for the root or when no node is selected.
    std::optional<AccountNodeData> selectedAccount() const;
    QFrame* bodyPanel;
    QFrame* toolbarPanel;
    QToolButton* addButton;
    QToolButton* editButton;
    QToolButton* deleteButton;
    QFrame* closePanel;
    QToolButton* closeButton;
    QTreeWidget* accountTree;
    QSplitter* splitter;
    GridView* channelGrid;
    GridTableModel* channelModel;
    ActivityIndicator* treeSpinner;
    QMenu* gridMenu;
    QAction* refreshAction;
    QAction* menuSeparator;
    QAction* exportAction;
    qrx::MemTable FDM_Master1{QStringLiteral("FDM_Master1")};
    qrx::Http NHP_Act;

    QString ListCondition;
    std::vector<int> AccountIds;
    std::vector<QString> AccountNames;

public Q_SLOTS:
    void done(int result) override; // every closing passes here (FormClose); Esc closes, as in every dialog

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ListFilter {
        QString condition;
        std::optional<int> actId;
    };
    struct DeleteTarget {
        int row = 0;
        qint64 id = 0;
    };
    // Hand-over steps of the jobs (user-interface thread).
    void CaptureListFilter(ListFilter* filter);
    void ApplyChannelList(const qrx::MemTable* loaded);
    void CaptureSelection(std::vector<DeleteTarget>* targets);
    void RemoveDeletedRow(qint64 id);
    void placeTreeIndicator();
    QTreeWidgetItem* addTreeNode(QTreeWidgetItem* parent, const QString& text);
    void openEditor(int editFlag, const AccountNodeData* account);
};
