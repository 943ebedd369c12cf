#pragma once

#include "platform/Http.h"
#include "platform/MemTable.h"
#include "setup/PrintWayStore.h"

#include <QDialog>

class GridView;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// "打印通道": binds one of the server's enabled print channels to an account set, or changes the channel of the
// list's current binding. Saved rows go into "printwaycfg" and straight into the list's grid.
class TFrm_AA_PrintWayEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_PrintWayEdit1(QWidget* owner = nullptr);

    // Event handlers.
    void FormShow();
    void FormClose();
    void onSaveAndAddClicked();
    void onSaveAndCloseClicked();
    void onCancelClicked();
    void onChannelBoxKeyPress(int key);

    // The jobs and their steps.
    void StartSaveChannel();
    void LoadChannelRecordThread();
    void SaveChannelThread();
    void LoadChannelRecord();
    void SaveChannelRecord(QString& result);

    // Hand-over steps (user-interface thread).
    void SelectChannelInBox(int mode);
    void FocusChannelBox(int mode);
    void CopyRecordToGrid();
    void CloseAfterSuccess();
    void ShowSaveError(const QString& text);
    void ShowWaitOverlay(bool show, const QString& text);

    QFrame* fieldPanel;
    QLabel* channelCaption;
    QComboBox* channelBox;
    QPushButton* saveAndAddButton;
    QPushButton* saveAndCloseButton;
    QPushButton* cancelButton;
    qrx::MemTable FDM_Edit1{QStringLiteral("FDM_Edit1")};
    qrx::MemTable FDM_PrintWay{QStringLiteral("FDM_PrintWay")};
    qrx::Http NHP_PrintWay;

    int EditFlag = 0;
    int SaveAction = 0;
    int PrintWayCfgId = 0;
    int ActId = 0;
    QString ActName;
    GridView* ListGridView = nullptr;

public Q_SLOTS:
    void done(int result) override; // every closing passes here (FormClose)

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CaptureSaveInput(ChannelSaveInput* input);
    void saveChannelRecord(const ChannelSaveInput& input, QString& result); // the save job's work, off the dialog
    void DeleteEditedRow();
};
