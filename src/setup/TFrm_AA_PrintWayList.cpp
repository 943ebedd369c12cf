#include "setup/TFrm_AA_PrintWayList.h"

#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_Clt_ShowBillInfo.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/QuotedText.h"
#include "setup/DialogLook.h"
#include "setup/GridExportUi.h"
#include "setup/PrintWayAccounts.h"
#include "setup/PrintWayStore.h"
#include "setup/TFrm_AA_PrintWayEdit1.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int AccountIdRole = Qt::UserRole;
constexpr int AccountNameRole = Qt::UserRole + 1;

QToolButton* toolbarButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon,
                           int x, int y) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(x, y, 65, 24);
    return b;
}

QIcon treeIcon(const QStyle* style) {
    QIcon icon = style->standardIcon(QStyle::SP_DirClosedIcon);
    icon.addPixmap(style->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
    return icon;
}

} // namespace

TFrm_AA_PrintWayList::TFrm_AA_PrintWayList(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TFrm_AA_PrintWayList"));
    setWindowTitle(QStringLiteral("打印通道配置"));
    resize(598, 544);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(9);
    setFont(f);

    bodyPanel = new QFrame(this);
    bodyPanel->setObjectName(QStringLiteral("bodyPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bodyPanel);
    auto* column = new QVBoxLayout(bodyPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbarPanel = new QFrame(bodyPanel);
    toolbarPanel->setObjectName(QStringLiteral("toolbarPanel"));
    toolbarPanel->setFixedHeight(50);
    column->addWidget(toolbarPanel);
    addButton = toolbarButton(toolbarPanel, "addButton", QStringLiteral("新增"), QStyle::SP_FileIcon, 4, 13);
    editButton =
        toolbarButton(toolbarPanel, "editButton", QStringLiteral("修改"), QStyle::SP_FileDialogDetailedView, 70, 13);
    deleteButton = toolbarButton(toolbarPanel, "deleteButton", QStringLiteral("删除"), QStyle::SP_TrashIcon, 136, 13);
    closePanel = new QFrame(toolbarPanel);
    closePanel->setObjectName(QStringLiteral("closePanel"));
    closeButton = toolbarButton(closePanel, "closeButton", QStringLiteral("退出"), QStyle::SP_DialogCloseButton, 2, 13);

    splitter = new QSplitter(Qt::Horizontal, bodyPanel);
    splitter->setObjectName(QStringLiteral("splitter"));
    column->addWidget(splitter, 1);

    accountTree = new QTreeWidget(splitter);
    accountTree->setObjectName(QStringLiteral("accountTree"));
    accountTree->setHeaderHidden(true);
    accountTree->setFrameShape(QFrame::NoFrame);
    accountTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    accountTree->setIndentation(19);
    accountTree->setAllColumnsShowFocus(true);
    accountTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    splitter->addWidget(accountTree);

    FDM_Master1.close();
    std::vector<GridColumn> columns{
        {QStringLiteral("账套"), QStringLiteral("actname"), GridColumn::Kind::Text, 168, true, true},
        {QStringLiteral("打印通道"), QStringLiteral("printwayname"), GridColumn::Kind::Text, 120, true, true},
        {QStringLiteral("默认标志"), QStringLiteral("defaultflag"), GridColumn::Kind::CheckBox, 90, false, true},
        {QStringLiteral("停用标志"), QStringLiteral("useflag"), GridColumn::Kind::CheckBox, 90, false, true},
    };
    channelGrid = new GridView(splitter);
    channelGrid->setObjectName(QStringLiteral("channelGrid"));
    channelModel = new GridTableModel(FDM_Master1, std::move(columns), channelGrid);
    channelModel->setObjectName(QStringLiteral("channelModel"));
    channelGrid->setGridModel(channelModel);
    channelGrid->setCheckBoxesOnRows(true);
    channelGrid->setToolTip(QStringLiteral("单击右键更多操作......"));
    splitter->addWidget(channelGrid);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({145, 453});

    treeSpinner = new ActivityIndicator(accountTree);
    treeSpinner->setObjectName(QStringLiteral("treeSpinner"));
    treeSpinner->setVisible(false);

    gridMenu = new QMenu(this);
    gridMenu->setObjectName(QStringLiteral("gridMenu"));
    refreshAction = gridMenu->addAction(QStringLiteral("刷新"));
    refreshAction->setObjectName(QStringLiteral("refreshAction"));
    refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    refreshAction->setShortcutContext(Qt::WindowShortcut);
    addAction(refreshAction); // F5 refreshes wherever the focus is in the window
    menuSeparator = gridMenu->addSeparator();
    menuSeparator->setObjectName(QStringLiteral("menuSeparator"));
    exportAction = gridMenu->addAction(QStringLiteral("导出数据"));
    exportAction->setObjectName(QStringLiteral("exportAction"));
    channelGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(channelGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { gridMenu->popup(channelGrid->viewport()->mapToGlobal(pos)); });

    // Construction: the grid's font and styles from the data module, and the text of an empty grid.
    const int contentSize = Clt_DM1 ? Clt_DM1->ContentFontSize.load() : 9;
    const int headerSize = Clt_DM1 ? Clt_DM1->HeaderFontSize.load() : 9;
    channelGrid->applyStyles(GridStyles::make(contentSize, headerSize));
    channelGrid->setEmptyText(Texts.NoDataText);
    channelGrid->customIndicatorDrawing = [this](GridView& view, QPainter& canvas, const IndicatorItem& item,
                                                 bool& done) { drawIndicatorCell(view, canvas, item, done); };

    connect(addButton, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::onAddClicked);
    connect(editButton, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::onEditClicked);
    connect(deleteButton, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::onDeleteClicked);
    connect(closeButton, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::onCloseClicked);
    connect(accountTree, &QTreeWidget::itemClicked, this, &TFrm_AA_PrintWayList::onAccountClicked);
    connect(channelGrid, &QAbstractItemView::doubleClicked, this, &TFrm_AA_PrintWayList::onRowDoubleClicked);
    connect(refreshAction, &QAction::triggered, this, &TFrm_AA_PrintWayList::onRefreshTriggered);
    connect(exportAction, &QAction::triggered, this, &TFrm_AA_PrintWayList::onExportTriggered);
}

TFrm_AA_PrintWayList::~TFrm_AA_PrintWayList() = default;

void TFrm_AA_PrintWayList::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    closePanel->setGeometry(toolbarPanel->width() - 76, 0, 76, toolbarPanel->height());
    placeTreeIndicator();
}

void TFrm_AA_PrintWayList::placeTreeIndicator() {
    const QSize s(32, 32);
    treeSpinner->setGeometry(
        QRect(QPoint((accountTree->width() - s.width()) / 2, (accountTree->height() - s.height()) / 2), s));
}

void TFrm_AA_PrintWayList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        PlaceCentredOnOwner(*this);
    closePanel->setGeometry(toolbarPanel->width() - 76, 0, 76, toolbarPanel->height());
    if (!event->spontaneous())
        FormShow();
}

void TFrm_AA_PrintWayList::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFrm_AA_PrintWayList::FormShow() {
    BuildAccountTree();
    accountTree->setCurrentItem(accountTree->topLevelItem(0));
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::FormClose() {
    FDM_Master1.close();
    channelModel->reload();
}

QTreeWidgetItem* TFrm_AA_PrintWayList::addTreeNode(QTreeWidgetItem* parent, const QString& text) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(accountTree);
    item->setText(0, text);
    item->setIcon(0, treeIcon(style()));
    return item;
}

void TFrm_AA_PrintWayList::BuildAccountTree() {
    accountTree->clear();
    addTreeNode(nullptr, QStringLiteral("全部"));
    AccountIds.clear();
    AccountNames.clear();
    RunInBackground(this, &TFrm_AA_PrintWayList::LoadAccountTreeThread,
                    {QStringLiteral("LoadAccountTreeThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::LoadAccountTreeThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayList::SetTreeIndicator, true);
    FetchAccountList();
    SynchronizeCall(this, &TFrm_AA_PrintWayList::SetTreeIndicator, false);
}

void TFrm_AA_PrintWayList::FetchAccountList() {
    AccountList accounts = FetchAccounts(NHP_Act);
    AccountIds = std::move(accounts.ids);
    AccountNames = std::move(accounts.names);
    SynchronizeCall(this, &TFrm_AA_PrintWayList::FillAccountTree);
}

void TFrm_AA_PrintWayList::FillAccountTree() {
    QTreeWidgetItem* root = accountTree->topLevelItem(0);
    if (!root)
        return;
    for (size_t i = 0; i < AccountIds.size(); ++i) {
        QTreeWidgetItem* node = addTreeNode(root, AccountNames[i]);
        node->setData(0, AccountIdRole, AccountIds[i]);
        node->setData(0, AccountNameRole, AccountNames[i]);
    }
    accountTree->expandAll();
}

void TFrm_AA_PrintWayList::SetTreeIndicator(bool on) {
    placeTreeIndicator();
    treeSpinner->setVisible(on);
    treeSpinner->setAnimate(on);
    if (on)
        treeSpinner->raise();
}

std::optional<AccountNodeData> TFrm_AA_PrintWayList::selectedAccount() const {
    const QTreeWidgetItem* item = accountTree->currentItem();
    if (!item || !item->isSelected() || !item->parent())
        return std::nullopt;
    return AccountNodeData{item->data(0, AccountIdRole).toInt(), item->data(0, AccountNameRole).toString()};
}

void TFrm_AA_PrintWayList::onAccountClicked() {
    if (!accountTree->currentItem())
        return;
    ListCondition = QStringLiteral("1=1");
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::onRefreshTriggered() {
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::onExportTriggered() {
    ExportGridToFile(this, *channelGrid);
}

void TFrm_AA_PrintWayList::drawIndicatorCell(GridView& view, QPainter& canvas, const IndicatorItem& item, bool& done) {
    DrawRowIndicator(view, canvas, item, done);
}

void TFrm_AA_PrintWayList::RefreshChannelListThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, true, Texts.LoadingText.get(), 0);
    LoadChannelList();
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ClearGridSort);
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, false, QString(), 0);
}

void TFrm_AA_PrintWayList::LoadChannelList() {
    // The tree and the grid belong to the user-interface thread: the filter is read there, the rows are read
    // here and shown there.
    ListFilter filter;
    SynchronizeCall(this, &TFrm_AA_PrintWayList::CaptureListFilter, &filter);
    qrx::MemTable loaded(QStringLiteral("FDM_Master1"));
    LoadChannelListInto(loaded, filter.condition, filter.actId);
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ApplyChannelList, static_cast<const qrx::MemTable*>(&loaded));
}

void TFrm_AA_PrintWayList::CaptureListFilter(ListFilter* filter) {
    filter->condition = ListCondition;
    if (const auto account = selectedAccount())
        filter->actId = account->id;
}

void TFrm_AA_PrintWayList::ApplyChannelList(const qrx::MemTable* loaded) {
    FDM_Master1.copyFrom(*loaded);
    channelModel->reload();
}

void TFrm_AA_PrintWayList::ClearGridSort() {
    channelGrid->clearSorting();
}

void TFrm_AA_PrintWayList::ShowWaitOverlay(bool show, const QString& text, int keepPosition) {
    ::ShowWaitOverlay(this, show, text);
    if (show)
        return;
    if (keepPosition == 0 && channelGrid->rowCountInView() > 0) {
        channelGrid->setFocus();
        channelGrid->scrollToTop();
        channelGrid->selectOnlyRow(0);
    }
}

void TFrm_AA_PrintWayList::onAddClicked() {
    const auto account = selectedAccount();
    if (!account) {
        ShowInfoMessage(QStringLiteral("请选择账套！"));
        return;
    }
    openEditor(0, &*account);
}

void TFrm_AA_PrintWayList::openEditor(int editFlag, const AccountNodeData* account) {
    auto* editor = new TFrm_AA_PrintWayEdit1(this);
    if (account) {
        editor->ActId = account->id;
        editor->ActName = account->name;
    }
    editor->EditFlag = editFlag;
    editor->ListGridView = channelGrid;
    editor->exec();
    DeleteWhenJobsEnd(editor);
}

void TFrm_AA_PrintWayList::onEditClicked() {
    if (FDM_Master1.isEmpty())
        return;
    const int row = channelGrid->focusedRow();
    if (row < 0)
        return;
    channelModel->setCurrentRow(row); // the editor changes the grid's current row
    openEditor(1, nullptr);
}

void TFrm_AA_PrintWayList::onRowDoubleClicked() {
    onEditClicked();
}

void TFrm_AA_PrintWayList::onDeleteClicked() {
    if (FDM_Master1.isEmpty() || !AskQuestion(QStringLiteral("是否确定删除？")))
        return;
    RunInBackground(this, &TFrm_AA_PrintWayList::DeleteChannelsThread,
                    {QStringLiteral("DeleteChannelsThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::onCloseClicked() {
    close();
}

void TFrm_AA_PrintWayList::DeleteChannelsThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, true, Texts.DeletingText.get(), 1);
    QString failures;
    DeleteSelectedChannels(failures);
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, false, QString(), 1);
    if (!failures.isEmpty())
        SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowFailedRows, failures);
}

void TFrm_AA_PrintWayList::DeleteSelectedChannels(QString& failures) {
    try {
        std::vector<DeleteTarget> targets;
        SynchronizeCall(this, &TFrm_AA_PrintWayList::CaptureSelection, &targets);
        // From the last selected row to the first, so that the rows still to come keep their positions.
        for (const DeleteTarget& t : targets) {
            const QString result = DeleteChannelRow(t.id);
            if (result.isEmpty())
                SynchronizeCall(this, &TFrm_AA_PrintWayList::RemoveDeletedRow, t.id);
            else
                failures += QStringLiteral("序号") + QString::number(t.row + 1) + QStringLiteral("：") + result +
                            QStringLiteral("\r\n");
        }
    } catch (...) {
        failures +=
            QStringLiteral("操作失败：") + qrx::exceptionMessage(std::current_exception()) + QStringLiteral("！\r\n");
    }
}

void TFrm_AA_PrintWayList::CaptureSelection(std::vector<DeleteTarget>* targets) {
    const QList<int> rows = channelGrid->selectedRowIndexes();
    const int keyField = FDM_Master1.fieldIndex(QStringLiteral("printwaycfgid"));
    if (keyField < 0)
        throw qrx::Error(QStringLiteral("FDM_Master1: Field 'printwaycfgid' not found"));
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QVariant key = FDM_Master1.rows().at(size_t(channelModel->recordOf(*it))).at(size_t(keyField));
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        if (!ok)
            throw qrx::Error(QStringLiteral("'%1' is not a valid integer value").arg(qrx::QuotedText(key.toString())));
        targets->push_back({*it, id});
    }
}

void TFrm_AA_PrintWayList::RemoveDeletedRow(qint64 id) {
    const int row = channelModel->findRow(QStringLiteral("printwaycfgid"), id);
    if (row >= 0)
        channelModel->removeRecordAt(row);
}

void TFrm_AA_PrintWayList::ShowFailedRows(const QString& text) {
    auto* dialog = new TFrm_Clt_ShowBillInfo(this);
    dialog->setFailureText(text);
    dialog->exec();
    delete dialog;
}
