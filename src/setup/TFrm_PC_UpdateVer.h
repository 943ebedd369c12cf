#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class LinkLabel;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QUrl;
struct UpdateJobs;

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

    // Ends the program after a finished download, so that the exit starts the updater. Replaceable for tests.
    static std::function<void()>& exitAfterDownload();

    void FormShow();
    void CheckNewVersion(); // starts the version check in the background
    void ShowVersionInfo();
    void BitBtn1Click();
    void BitBtn2Click();
    void LB_CopyRight_SClick();
    void LB_OfficialURLClick();
    void LB_ContentLinkClick(const QUrl& url);
    void SetUpdateUiState(int state);
    void ShowDownloadProgress(qint64 total, qint64 received);
    void CloseAfterDownload();

    QFrame* Panel1;
    QLabel* LB_Msg;
    QLabel* Img_Large;
    QFrame* Panel2;
    QLabel* Img_Small;
    QFrame* Bevel1;
    QWidget* GridPanel1;
    QLabel* LB_OldVer;
    QLabel* LB_NewVer;
    QLabel* Img_Info;
    QLabel* LB_Title;
    QTextBrowser* LB_Content;
    QProgressBar* PB_Progress;
    QLabel* LB_Progress;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    LinkLabel* LB_CopyRight_S;
    LinkLabel* LB_OfficialURL;

    qint64 DownloadStartTick = 0;
    qint64 DownloadElapsedMs = 0;
    qint64 DownloadTotalKB = 0;
    qint64 DownloadReceivedKB = 0;
    qint64 DownloadSpeedKBps = 0;
    int CheckResult = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildGrid();
    void placeWindow();

    std::shared_ptr<UpdateJobs> m_jobs;
    bool m_shown = false;
};
