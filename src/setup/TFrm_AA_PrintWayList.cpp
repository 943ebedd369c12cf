#include "setup/TFrm_AA_PrintWayList.h"

#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_Clt_ShowBillInfo.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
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

QToolButton* speedButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon, int x,
                         int y) {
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

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(50);
    column->addWidget(Panel2);
    SpBtAdd = speedButton(Panel2, "SpBtAdd", QStringLiteral("新增"), QStyle::SP_FileIcon, 4, 13);
    SpBtEdit = speedButton(Panel2, "SpBtEdit", QStringLiteral("修改"), QStyle::SP_FileDialogDetailedView, 70, 13);
    SpBtDelete = speedButton(Panel2, "SpBtDelete", QStringLiteral("删除"), QStyle::SP_TrashIcon, 136, 13);
    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    SpBtClose = speedButton(Panel3, "SpBtClose", QStringLiteral("退出"), QStyle::SP_DialogCloseButton, 2, 13);

    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    column->addWidget(Splitter1, 1);

    TreeView1 = new QTreeWidget(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setIndentation(19);
    TreeView1->setAllColumnsShowFocus(true);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Splitter1->addWidget(TreeView1);

    FDM_Master1.close();
    std::vector<GridColumn> columns{
        {QStringLiteral("cxGDBTV_MColumn5"), QStringLiteral("账套"), QStringLiteral("actname"), GridColumn::Kind::Text,
         168, true, true},
        {QStringLiteral("cxGDBTV_MColumn1"), QStringLiteral("打印通道"), QStringLiteral("printwayname"),
         GridColumn::Kind::Text, 120, true, true},
        {QStringLiteral("cxGDBTV_MColumn3"), QStringLiteral("默认标志"), QStringLiteral("defaultflag"),
         GridColumn::Kind::CheckBox, 90, false, true},
        {QStringLiteral("cxGDBTV_MColumn2"), QStringLiteral("停用标志"), QStringLiteral("useflag"),
         GridColumn::Kind::CheckBox, 90, false, true},
    };
    cxGrid1 = new GridView(Splitter1);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGDBTV_M = new GridTableModel(FDM_Master1, std::move(columns), cxGrid1);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGrid1->setGridModel(cxGDBTV_M);
    cxGrid1->setCheckBoxesOnRows(true);
    cxGrid1->setToolTip(QStringLiteral("单击右键更多操作......"));
    Splitter1->addWidget(cxGrid1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({145, 453});

    AID_Tree = new ActivityIndicator(TreeView1);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setVisible(false);

    AutoResfreshPop1 = new QMenu(this);
    AutoResfreshPop1->setObjectName(QStringLiteral("AutoResfreshPop1"));
    N6 = AutoResfreshPop1->addAction(QStringLiteral("刷新"));
    N6->setObjectName(QStringLiteral("N6"));
    N6->setShortcut(QKeySequence(Qt::Key_F5));
    N6->setShortcutContext(Qt::WindowShortcut);
    addAction(N6); // F5 refreshes wherever the focus is in the window
    N5 = AutoResfreshPop1->addSeparator();
    N5->setObjectName(QStringLiteral("N5"));
    N8 = AutoResfreshPop1->addAction(QStringLiteral("导出数据"));
    N8->setObjectName(QStringLiteral("N8"));
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { AutoResfreshPop1->popup(cxGrid1->viewport()->mapToGlobal(pos)); });

    // Construction: the grid's font and styles from the data module, and the text of an empty grid.
    const int contentSize = Clt_DM1 ? Clt_DM1->ContentFontSize.load() : 9;
    const int headerSize = Clt_DM1 ? Clt_DM1->HeaderFontSize.load() : 9;
    cxGrid1->applyStyles(GridStyles::make(contentSize, headerSize));
    cxGrid1->setEmptyText(NoDataText);
    cxGrid1->onCustomDrawIndicatorCell = [this](GridView& view, QPainter& canvas, const IndicatorItem& item,
                                                bool& done) {
        cxGDBTV_MCustomDrawIndicatorCell(view, canvas, item, done);
    };

    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::SpBtAddClick);
    connect(SpBtEdit, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::SpBtEditClick);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::SpBtDeleteClick);
    connect(SpBtClose, &QToolButton::clicked, this, &TFrm_AA_PrintWayList::SpBtCloseClick);
    connect(TreeView1, &QTreeWidget::itemClicked, this, &TFrm_AA_PrintWayList::TreeView1Click);
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this, &TFrm_AA_PrintWayList::cxGDBTV_MDblClick);
    connect(N6, &QAction::triggered, this, &TFrm_AA_PrintWayList::N6Click);
    connect(N8, &QAction::triggered, this, &TFrm_AA_PrintWayList::N8Click);
}

TFrm_AA_PrintWayList::~TFrm_AA_PrintWayList() = default;

void TFrm_AA_PrintWayList::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel3->setGeometry(Panel2->width() - 76, 0, 76, Panel2->height());
    placeTreeIndicator();
}

void TFrm_AA_PrintWayList::placeTreeIndicator() {
    const QSize s(32, 32);
    AID_Tree->setGeometry(
        QRect(QPoint((TreeView1->width() - s.width()) / 2, (TreeView1->height() - s.height()) / 2), s));
}

void TFrm_AA_PrintWayList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        PlaceCentredOnOwner(*this);
    Panel3->setGeometry(Panel2->width() - 76, 0, 76, Panel2->height());
    if (!event->spontaneous())
        FormShow();
}

void TFrm_AA_PrintWayList::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFrm_AA_PrintWayList::FormShow() {
    BuildAccountTree();
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::FormClose() {
    FDM_Master1.close();
    cxGDBTV_M->reload();
}

QTreeWidgetItem* TFrm_AA_PrintWayList::addTreeNode(QTreeWidgetItem* parent, const QString& text) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
    item->setText(0, text);
    item->setIcon(0, treeIcon(style()));
    return item;
}

void TFrm_AA_PrintWayList::BuildAccountTree() {
    TreeView1->clear();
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
    QTreeWidgetItem* root = TreeView1->topLevelItem(0);
    if (!root)
        return;
    for (size_t i = 0; i < AccountIds.size(); ++i) {
        QTreeWidgetItem* node = addTreeNode(root, AccountNames[i]);
        node->setData(0, AccountIdRole, AccountIds[i]);
        node->setData(0, AccountNameRole, AccountNames[i]);
    }
    TreeView1->expandAll();
}

void TFrm_AA_PrintWayList::SetTreeIndicator(bool on) {
    placeTreeIndicator();
    AID_Tree->setVisible(on);
    AID_Tree->setAnimate(on);
    if (on)
        AID_Tree->raise();
}

std::optional<AccountNodeData> TFrm_AA_PrintWayList::selectedAccount() const {
    const QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item || !item->isSelected() || !item->parent())
        return std::nullopt;
    return AccountNodeData{item->data(0, AccountIdRole).toInt(), item->data(0, AccountNameRole).toString()};
}

void TFrm_AA_PrintWayList::TreeView1Click() {
    if (!TreeView1->currentItem())
        return;
    ListCondition = QStringLiteral("1=1");
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::N6Click() {
    RunInBackground(this, &TFrm_AA_PrintWayList::RefreshChannelListThread,
                    {QStringLiteral("RefreshChannelListThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::N8Click() {
    ExportGridToFile(this, *cxGrid1);
}

void TFrm_AA_PrintWayList::cxGDBTV_MCustomDrawIndicatorCell(GridView& view, QPainter& canvas, const IndicatorItem& item,
                                                            bool& done) {
    DrawRowIndicator(view, canvas, item, done);
}

void TFrm_AA_PrintWayList::RefreshChannelListThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, true, LoadingText.get(), 0);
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
    cxGDBTV_M->reload();
}

void TFrm_AA_PrintWayList::ClearGridSort() {
    cxGrid1->clearSorting();
}

void TFrm_AA_PrintWayList::ShowWaitOverlay(bool show, const QString& text, int keepPosition) {
    ::ShowWaitOverlay(this, show, text);
    if (show)
        return;
    if (keepPosition == 0 && cxGrid1->rowCountInView() > 0) {
        cxGrid1->setFocus();
        cxGrid1->scrollToTop();
        cxGrid1->selectOnlyRow(0);
    }
}

void TFrm_AA_PrintWayList::SpBtAddClick() {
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
    editor->ListGridView = cxGrid1;
    editor->exec();
    DeleteWhenJobsEnd(editor);
}

void TFrm_AA_PrintWayList::SpBtEditClick() {
    if (FDM_Master1.isEmpty())
        return;
    const int row = cxGrid1->focusedRow();
    if (row < 0)
        return;
    cxGDBTV_M->setCurrentRow(row); // the editor changes the grid's current row
    openEditor(1, nullptr);
}

void TFrm_AA_PrintWayList::cxGDBTV_MDblClick() {
    SpBtEditClick();
}

void TFrm_AA_PrintWayList::SpBtDeleteClick() {
    if (FDM_Master1.isEmpty() || !AskQuestion(QStringLiteral("是否确定删除？")))
        return;
    RunInBackground(this, &TFrm_AA_PrintWayList::DeleteChannelsThread,
                    {QStringLiteral("DeleteChannelsThread"), NHP_Act.callBound()});
}

void TFrm_AA_PrintWayList::SpBtCloseClick() {
    close();
}

void TFrm_AA_PrintWayList::DeleteChannelsThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayList::ShowWaitOverlay, true, DeletingText.get(), 1);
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
    const QList<int> rows = cxGrid1->selectedRowIndexes();
    const int keyField = FDM_Master1.fieldIndex(QStringLiteral("printwaycfgid"));
    if (keyField < 0)
        throw qrx::Error(QStringLiteral("FDM_Master1: Field 'printwaycfgid' not found"));
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QVariant key = FDM_Master1.rows().at(size_t(cxGDBTV_M->recordOf(*it))).at(size_t(keyField));
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        if (!ok)
            throw qrx::Error(QStringLiteral("'%1' is not a valid integer value").arg(key.toString()));
        targets->push_back({*it, id});
    }
}

void TFrm_AA_PrintWayList::RemoveDeletedRow(qint64 id) {
    const int row = cxGDBTV_M->findRow(QStringLiteral("printwaycfgid"), id);
    if (row >= 0)
        cxGDBTV_M->removeRecordAt(row);
}

void TFrm_AA_PrintWayList::ShowFailedRows(const QString& text) {
    auto* dialog = new TFrm_Clt_ShowBillInfo(this);
    dialog->setFailureText(text);
    dialog->exec();
    delete dialog;
}
