#pragma once

#include "core/ServerConnector.h"

#include <QDialog>
#include <QPoint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The server connection dialog: a borderless, rounded window with a picture on the left and the connection
// settings on the right. "连接服务器(&O)" checks the typed values and starts the connection job in the background;
// the job reports back through FillServerEdits, FocusVersionEdit and CloseAfterSuccess. Esc does nothing.
class TFrm_Clt_ConCfg : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 694;
    static constexpr int ClientHeight = 518;

    // The window has no owner while ConCfgStandalone is set, else the application's main form.
    explicit TFrm_Clt_ConCfg(QWidget* owner = nullptr);
    ~TFrm_Clt_ConCfg() override;

    // Creates the dialog, shows it modally and deletes it when it closes. True when it closed after a successful
    // connection.
    static bool OpenModal(QWidget* owner, int openedForEdit);

    void FormShow();
    void onConnectClicked();
    void onCancelClicked();
    void onSoftwareChanged();
    void onCopyrightClicked();
    void onSiteLinkClicked();

    // One connection attempt, in the background.
    void StartConnectToServer();

    // Hand-over targets of the connection job (user-interface thread).
    void FillServerEdits(double version, int mode, const QString& address, int port, const QString& verifyCode,
                         const QString& accessCode);
    void FocusVersionEdit(int flag);
    void CloseAfterSuccess();

    // What the controls hold now (user-interface thread).
    ConnectionInputs currentInputs() const;
    ServerConnector& connector() { return *m_connector; }
    QWidget* clientArea() const { return m_body; }

    QLabel* pictureLabel;
    QLabel* versionLabel;
    QWidget* fieldsPanel;
    QLabel* headerPicture;
    QLabel* softwareCaption;
    QLabel* versionCaption;
    QLabel* modeCaption;
    QLabel* addressCaption;
    QLabel* portCaption;
    QLabel* verifyCodeCaption;
    QLabel* accessCodeCaption;
    QComboBox* softwareBox;
    QLineEdit* versionEdit;
    QComboBox* modeBox;
    QLineEdit* addressEdit;
    QLineEdit* portEdit;
    QLineEdit* verifyCodeEdit;
    QLineEdit* accessCodeEdit;
    QPushButton* connectButton;
    QPushButton* cancelButton;
    QLabel* copyrightLabel;
    QLabel* siteLink;

    int OpenedForEdit = 0;
    int SoftId = -1;
    int ProductPort = -1;
    double SoftVersion = -1.0;
    bool Tried = false;
    // Set by FormShow once the software box and the hints stand; until then choices in the box change nothing else.
    bool ConCfgShown = false;
    QString VersionHint;
    QString PortHint;

public Q_SLOTS:
    void done(int result) override; // every closing passes here (FormClose)

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGrid();
    void startWindowDrag(const QPoint& globalPos);

    QWidget* m_body;
    std::shared_ptr<ServerConnector> m_connector;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
