#pragma once

#include <QDialog>
#include <memory>

class LinkLabel;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QUrl;
struct UpdateJobState;

// The online update dialog: checks the maker's web server for a newer build, shows its notes, and downloads the
// updater, which the exit starts. The check and the download run in background jobs that keep their own state
// (HTTP client included) and reach the dialog only while it exists. Esc does nothing; once a download has been
// started, closing by the window manager (Alt+F4) is refused until "退出(&C)" is used.
class TFrm_PC_UpdateVer : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 394;
    static constexpr int ClientHeight = 481;

    explicit TFrm_PC_UpdateVer(QWidget* owner = nullptr);
    ~TFrm_PC_UpdateVer() override;

    void FormShow();
    void CheckNewVersion(); // starts the version check in the background
    void ShowVersionInfo();
    void onUpgradeClicked();
    void onExitClicked();
    void onCopyrightClicked();
    void onSiteLinkClicked();
    void onNotesLinkClicked(const QUrl& url);
    void SetUpdateUiState(int state);
    void ShowDownloadProgress(qint64 total, qint64 received);
    void CloseAfterDownload();

    QFrame* headerPanel;
    QLabel* messageLabel;
    QLabel* largePicture;
    QFrame* iconPanel;
    QLabel* smallPicture;
    QFrame* headerLine;
    QWidget* bodyPanel;
    QLabel* currentVersionLabel;
    QLabel* latestVersionLabel;
    QLabel* infoIcon;
    QLabel* notesTitleLabel;
    QTextBrowser* notesView;
    QProgressBar* progressBar;
    QLabel* progressLabel;
    QPushButton* upgradeButton;
    QPushButton* exitButton;
    LinkLabel* copyrightLabel;
    LinkLabel* siteLink;

    qint64 DownloadStartTick = 0;
    qint64 DownloadElapsedMs = 0;
    qint64 DownloadTotalKB = 0;
    qint64 DownloadReceivedKB = 0;
    qint64 DownloadSpeedKBps = 0;
    int CheckResult = 0;

Q_SIGNALS:
    // A download has finished: the program is to end, so that the exit starts the updater.
    void programExitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildGrid();
    void placeWindow();

    std::shared_ptr<UpdateJobState> m_jobState;
    bool m_shown = false;
};
