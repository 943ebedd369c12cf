#include "setup/TFrm_PR_PrintCfgList.h"

#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "core/TemplatePath.h"
#include "core/shared/Messages.h"
#include "core/ui/DesktopReportOutput.h"
#include "platform/Error.h"
#include "setup/DialogLook.h"
#include "setup/GridView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap glyph,
                        int top) {
    auto* button = new QPushButton(QApplication::style()->standardIcon(glyph), caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(16, top, 100, 30);
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFrm_PR_PrintCfgList::TFrm_PR_PrintCfgList(TClt_DM1& dm, QWidget* owner)
    : QDialog(owner), m_dm(dm), Query_Print(dm.Con_Print), m_output(DesktopReportOutput(this)) {
    SetUpDialog(*this, QStringLiteral("TFrm_PR_PrintCfgList"), QStringLiteral("打印样式配置"));
    resize(832, 552);
    setMinimumSize(MinWidth, MinHeight);

    buttonPanel = new QFrame(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    buttonPanel->setFixedWidth(131);
    auto* buttons = new QWidget(buttonPanel);
    editButton = makeButton(buttons, "editButton", QStringLiteral("编辑样式"), QStyle::SP_FileDialogDetailedView, 15);
    deleteButton = makeButton(buttons, "deleteButton", QStringLiteral("删除样式"), QStyle::SP_TrashIcon, 61);
    previewButton =
        makeButton(buttons, "previewButton", QStringLiteral("预览样式"), QStyle::SP_FileDialogContentsView, 107);
    exitPanel = new QFrame(buttonPanel);
    exitPanel->setObjectName(QStringLiteral("exitPanel"));
    exitPanel->setFixedHeight(47);
    exitButton = makeButton(exitPanel, "exitButton", QStringLiteral("退出(&C)"), QStyle::SP_DialogCloseButton, 8);
    auto* side = new QVBoxLayout(buttonPanel);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(buttons, 1);
    side->addWidget(exitPanel);

    styleGrid = new GridView(this);
    styleGrid->setObjectName(QStringLiteral("styleGrid"));
    std::vector<GridColumn> columns{
        {QStringLiteral("样式名称"), QStringLiteral("stylename"), GridColumn::Kind::Text, 200, true, true},
        {QStringLiteral("自定义抬头"), QStringLiteral("MydefineName"), GridColumn::Kind::Text, 160, true, true},
        {QStringLiteral("说明"), QStringLiteral("remark"), GridColumn::Kind::Text, 200, true, true},
        {QStringLiteral("更新时间"), QStringLiteral("postdatetime"), GridColumn::Kind::Text, 200, true, true},
        {QStringLiteral("更新人"), QStringLiteral("postop"), GridColumn::Kind::Text, 120, true, true},
        {QStringLiteral("默认"), QStringLiteral("defaultstyle"), GridColumn::Kind::CheckBox, 80, true, true},
        {QStringLiteral("打印文件名称"), QStringLiteral("PrintFile"), GridColumn::Kind::Text, 120, true, true},
    };
    styleModel = new GridTableModel(Query_Print.result(), std::move(columns), styleGrid);
    styleModel->setObjectName(QStringLiteral("styleModel"));
    styleGrid->setGridModel(styleModel);
    styleGrid->setCheckBoxesOnRows(true);
    styleGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    styleGrid->horizontalHeader()->setSectionsMovable(false);
    styleGrid->horizontalHeader()->setStretchLastSection(true);
    styleGrid->applyStyles(GridStyles::make(dm.ContentFontSize, dm.HeaderFontSize));
    styleGrid->setEmptyText(Texts.NoDataText);
    styleGrid->customIndicatorDrawing = [](GridView& view, QPainter& canvas, const IndicatorItem& item, bool& done) {
        DrawRowIndicator(view, canvas, item, done);
    };

    connect(editButton, &QPushButton::clicked, this, &TFrm_PR_PrintCfgList::onEditClicked);
    connect(deleteButton, &QPushButton::clicked, this, &TFrm_PR_PrintCfgList::onDeleteClicked);
    connect(previewButton, &QPushButton::clicked, this, &TFrm_PR_PrintCfgList::onPreviewClicked);
    connect(exitButton, &QPushButton::clicked, this, &TFrm_PR_PrintCfgList::onExitClicked);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(styleGrid, 1);
    layout->addWidget(buttonPanel);
}

TFrm_PR_PrintCfgList::~TFrm_PR_PrintCfgList() {
    auto lock = m_dm.LockPrintCfg();
    Query_Print.close();
}

void TFrm_PR_PrintCfgList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrm_PR_PrintCfgList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_PR_PrintCfgList::closeEvent(QCloseEvent* event) {
    {
        auto lock = m_dm.LockPrintCfg();
        Query_Print.close();
    }
    styleModel->reload();
    QDialog::closeEvent(event);
}

void TFrm_PR_PrintCfgList::loadList() {
    auto lock = m_dm.LockPrintCfg();
    Query_Print.close();
    Query_Print.setParams({});
    Query_Print.setSql(QStringLiteral("select * from printcfg order by flag1,flag2,curno asc"));
    Query_Print.open();
}

void TFrm_PR_PrintCfgList::FormShow() {
    try {
        loadList();
    } catch (...) {
        Messages().error(qrx::exceptionMessage(std::current_exception()));
    }
    styleModel->reload();
    if (styleModel->rowCount() > 0) {
        styleGrid->setFocus();
        styleGrid->scrollToTop();
        setCurrentRow(0);
    }
    // Three quarters of the screen's work area (the minimum size still applies), then centred on the main window
    // at that size.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        resize(area.width() / 4 * 3, area.height() / 4 * 3);
    }
    PlaceCentredOnOwner(*this);
}

int TFrm_PR_PrintCfgList::currentRow() const {
    if (styleModel->rowCount() == 0)
        return -1;
    return std::max(styleGrid->focusedRow(), 0);
}

void TFrm_PR_PrintCfgList::setCurrentRow(int row) {
    styleGrid->selectOnlyRow(row);
}

void TFrm_PR_PrintCfgList::openCurrentStyle(int mode, const QString& noFileText, const QString& missingFileText) {
    const int row = currentRow();
    if (row < 0)
        return;
    auto& table = Query_Print.result();
    table.setRecNo(styleModel->recordOf(row) + 1);
    const QString printFile = table.asString(QStringLiteral("PrintFile"));
    if (printFile.isEmpty()) {
        ShowInfoMessage(noFileText);
        return;
    }
    const auto path = ResolveTemplatePath(printFile);
    if (!path || !QFileInfo(*path).isFile()) {
        ShowInfoMessage(missingFileText);
        return;
    }
    OpenStyleReport(m_dm, m_output, mode, QString(), table.asInteger(QStringLiteral("RecID")));
}

void TFrm_PR_PrintCfgList::onEditClicked() {
    openCurrentStyle(1, QStringLiteral("请选择您要编辑的样式！"), QStringLiteral("报表文件不存在或丢失！"));
}

void TFrm_PR_PrintCfgList::onPreviewClicked() {
    openCurrentStyle(0, QStringLiteral("请选择您要预览的样式！"), QStringLiteral("样式文件不存在或丢失！"));
}

void TFrm_PR_PrintCfgList::onDeleteClicked() {
    const int row = currentRow();
    if (row < 0)
        return;
    if (!AskQuestion(QStringLiteral("是否确定删除？")))
        return;
    auto& table = Query_Print.result();
    table.setRecNo(styleModel->recordOf(row) + 1);
    // A file name that would lead out of the Print folder deletes no file; the row goes all the same.
    if (const auto path = ResolveTemplatePath(table.asString(QStringLiteral("PrintFile")));
        path && QFileInfo::exists(*path))
        QFile::remove(*path);
    try {
        auto lock = m_dm.LockPrintCfg();
        m_dm.Con_Print.execSql(QStringLiteral("delete from printcfg where RecID=?"),
                               {table.asLargeInt(QStringLiteral("RecID"))});
    } catch (...) {
        Messages().error(qrx::exceptionMessage(std::current_exception()));
        return;
    }
    styleModel->removeRecordAt(row);
    if (styleModel->rowCount() > 0)
        setCurrentRow(std::min(row, styleModel->rowCount() - 1));
}

void TFrm_PR_PrintCfgList::onExitClicked() {
    close();
}
