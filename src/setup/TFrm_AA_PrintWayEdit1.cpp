#include "setup/TFrm_AA_PrintWayEdit1.h"

#include "core/AppState.h"
#include "core/LocalDb.h"
#include "core/RemoteQuery.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "setup/GridView.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TFrm_AA_PrintWayEdit1::TFrm_AA_PrintWayEdit1(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TFrm_AA_PrintWayEdit1"));
    setWindowTitle(QStringLiteral("打印通道"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(347, 163);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    setFont(f);

    fieldPanel = new QFrame(this);
    fieldPanel->setObjectName(QStringLiteral("fieldPanel"));
    fieldPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    fieldPanel->setGeometry(0, 0, 234, 146);
    channelCaption = new QLabel(QStringLiteral("打印通道："), fieldPanel);
    channelCaption->setObjectName(QStringLiteral("channelCaption"));
    channelCaption->setGeometry(12, 40, 70, 22);
    channelBox = new QComboBox(fieldPanel);
    channelBox->setObjectName(QStringLiteral("channelBox"));
    channelBox->setGeometry(80, 40, 144, 24);
    channelBox->setMaxVisibleItems(20);
    channelBox->setEditable(false);
    channelBox->installEventFilter(this);

    const auto button = [this](const char* name, const QString& caption, int y) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(245, y, 95, 30);
        return b;
    };
    saveAndAddButton = button("saveAndAddButton", QStringLiteral("保存新增(&S)"), 20);
    saveAndCloseButton = button("saveAndCloseButton", QStringLiteral("保存退出(&A)"), 62);
    cancelButton = button("cancelButton", QStringLiteral("取消退出(&C)"), 104);
    setTabOrder(channelBox, saveAndAddButton);
    setTabOrder(saveAndAddButton, saveAndCloseButton);
    setTabOrder(saveAndCloseButton, cancelButton);

    connect(saveAndAddButton, &QPushButton::clicked, this, &TFrm_AA_PrintWayEdit1::onSaveAndAddClicked);
    connect(saveAndCloseButton, &QPushButton::clicked, this, &TFrm_AA_PrintWayEdit1::onSaveAndCloseClicked);
    connect(cancelButton, &QPushButton::clicked, this, &TFrm_AA_PrintWayEdit1::onCancelClicked);
}

void TFrm_AA_PrintWayEdit1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

bool TFrm_AA_PrintWayEdit1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == channelBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onChannelBoxKeyPress(key);
            // Left to the dialog, Enter would click its default button and save.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_AA_PrintWayEdit1::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFrm_AA_PrintWayEdit1::FormClose() {}

void TFrm_AA_PrintWayEdit1::FormShow() {
    if (EditFlag == 0) {
        PrintWayCfgId = 0;
    } else if (ListGridView && ListGridView->gridModel()) {
        const qrx::MemTable& list = ListGridView->gridModel()->table();
        try {
            ActId = list.asInteger(QStringLiteral("actid"));
            PrintWayCfgId = list.asInteger(QStringLiteral("printwaycfgid"));
            // A binding added from here with "保存新增(&S)" belongs to the same account set and carries its name.
            ActName = list.asString(QStringLiteral("actname"));
        } catch (...) {
            // no current row: nothing to change; the save finds no row
        }
    }
    Current.CurAccountId = ActId;
    channelBox->clear();
    RemoteQuery(FDM_PrintWay, NHP_PrintWay, QStringLiteral("aa_printway a"), QStringLiteral("printwayid,name"),
                QStringLiteral("name asc"), QStringLiteral("a.useflag=0"));
    if (FDM_PrintWay.active()) {
        try {
            for (FDM_PrintWay.first(); !FDM_PrintWay.eof(); FDM_PrintWay.next())
                channelBox->addItem(FDM_PrintWay.asString(QStringLiteral("name")),
                                    FDM_PrintWay.asLargeInt(QStringLiteral("printwayid")));
        } catch (...) {
            // a reply without the channel columns lists what it could
        }
    }
    channelBox->setCurrentIndex(-1); // nothing is chosen until the row is loaded
    RunInBackground(this, &TFrm_AA_PrintWayEdit1::LoadChannelRecordThread,
                    {QStringLiteral("LoadChannelRecordThread"), NHP_PrintWay.callBound()});
}

void TFrm_AA_PrintWayEdit1::LoadChannelRecordThread() {
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowWaitOverlay, true, Texts.LoadingText.get());
    try {
        LoadChannelRecord();
        SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::SelectChannelInBox, EditFlag);
    } catch (...) {
        // the box stays as it is
    }
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowWaitOverlay, false, QString());
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::FocusChannelBox, 0);
}

void TFrm_AA_PrintWayEdit1::LoadChannelRecord() {
    OpenLocalQuery(FDM_Edit1, QStringLiteral("printwaycfg"), QStringLiteral("*"), QStringLiteral("printwaycfgid asc"),
                   QStringLiteral("printwaycfgid=") + QString::number(PrintWayCfgId));
}

void TFrm_AA_PrintWayEdit1::SelectChannelInBox(int mode) {
    if (mode == 0) {
        if (channelBox->count() > 0)
            channelBox->setCurrentIndex(0);
        return;
    }
    const qint64 stored = FDM_Edit1.asLargeInt(QStringLiteral("printwayid"));
    int index = -1;
    for (int i = 0; i < channelBox->count(); ++i)
        if (channelBox->itemData(i).toLongLong() == stored) {
            index = i;
            break;
        }
    channelBox->setCurrentIndex(index);
}

void TFrm_AA_PrintWayEdit1::FocusChannelBox(int mode) {
    if (mode != 0)
        return;
    // The operator works this dialog with the keyboard: show where the focus is from the start, not only after
    // the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    channelBox->setFocus(Qt::OtherFocusReason);
    channelBox->update(); // it may have had the focus already, drawn without the frame
}

void TFrm_AA_PrintWayEdit1::onSaveAndAddClicked() {
    SaveAction = 0;
    StartSaveChannel();
}

void TFrm_AA_PrintWayEdit1::onSaveAndCloseClicked() {
    SaveAction = EditFlag + 1;
    StartSaveChannel();
}

void TFrm_AA_PrintWayEdit1::onCancelClicked() {
    close();
}

void TFrm_AA_PrintWayEdit1::onChannelBoxKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    for (QPushButton* b : {saveAndAddButton, saveAndCloseButton})
        if (b->isEnabled()) {
            b->setFocus();
            return;
        }
    cancelButton->setFocus();
}

void TFrm_AA_PrintWayEdit1::StartSaveChannel() {
    if (channelBox->currentIndex() < 0 || channelBox->currentText().isEmpty()) {
        ShowInfoMessage(QStringLiteral("打印通道不能为空，请重新选择！"));
        channelBox->setFocus();
        return;
    }
    RunInBackground(this, &TFrm_AA_PrintWayEdit1::SaveChannelThread,
                    {QStringLiteral("SaveChannelThread"), NHP_PrintWay.callBound()});
}

void TFrm_AA_PrintWayEdit1::CaptureSaveInput(ChannelSaveInput* input) {
    input->saveAction = SaveAction;
    input->actId = ActId;
    input->actName = ActName;
    input->printWayCfgId = PrintWayCfgId;
    input->channelId = channelBox->currentData().toLongLong();
    input->channelName = channelBox->currentText();
    if (FDM_Edit1.active() && !FDM_Edit1.isEmpty() && !FDM_Edit1.isNull(QStringLiteral("printwayid")))
        input->storedChannelId = FDM_Edit1.asLargeInt(QStringLiteral("printwayid"));
}

void TFrm_AA_PrintWayEdit1::saveChannelRecord(const ChannelSaveInput& input, QString& result) {
    const ChannelSaveResult saved = ::SaveChannelRecord(input);
    result = saved.text;
    const int reloadKey = input.saveAction < 2 ? saved.key : result.isEmpty() ? input.printWayCfgId : 0;
    if (reloadKey > 0)
        OpenLocalQuery(FDM_Edit1, QStringLiteral("printwaycfg"), QStringLiteral("*"),
                       QStringLiteral("printwaycfgid asc"),
                       QStringLiteral("printwaycfgid=") + QString::number(reloadKey));
}

void TFrm_AA_PrintWayEdit1::SaveChannelThread() {
    QString result;
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowWaitOverlay, true, Texts.SavingText.get());
    // What to save is read from the dialog on the user-interface thread, once.
    ChannelSaveInput input;
    try {
        SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::CaptureSaveInput, &input);
        saveChannelRecord(input, result);
    } catch (...) {
        result = QStringLiteral("保存失败！");
    }
    if (result.isEmpty() || result == QLatin1String("no")) {
        try {
            SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::CopyRecordToGrid);
        } catch (...) {
        }
        SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowWaitOverlay, false, QString());
        try {
            if (input.saveAction == 0) {
                SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::SelectChannelInBox, 0);
                SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::FocusChannelBox, 0);
                SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::DeleteEditedRow);
            } else {
                SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::CloseAfterSuccess);
            }
        } catch (...) {
        }
        return;
    }
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowWaitOverlay, false, QString());
    SynchronizeCall(this, &TFrm_AA_PrintWayEdit1::ShowSaveError, result);
}

void TFrm_AA_PrintWayEdit1::DeleteEditedRow() {
    FDM_Edit1.deleteRecord();
}

void TFrm_AA_PrintWayEdit1::CopyRecordToGrid() {
    if (!ListGridView || !ListGridView->gridModel())
        return;
    GridTableModel& model = *ListGridView->gridModel();
    const auto copy = [this](qrx::MemTable& target) {
        try {
            for (const qrx::FieldDef& field : target.fields()) {
                if (!FDM_Edit1.hasField(field.name))
                    break;
                target.setValue(field.name, FDM_Edit1.value(field.name));
            }
        } catch (...) {
            // the copying ends; what was copied is posted
        }
    };
    if (SaveAction < 2)
        model.appendRecord(copy);
    else
        model.editRecordAt(ListGridView->focusedRow(), copy);
}

void TFrm_AA_PrintWayEdit1::CloseAfterSuccess() {
    close();
}

void TFrm_AA_PrintWayEdit1::ShowSaveError(const QString& text) {
    ShowInfoMessage(text);
    channelBox->setFocus();
}

void TFrm_AA_PrintWayEdit1::ShowWaitOverlay(bool show, const QString& text) {
    ::ShowWaitOverlay(this, show, text);
}
