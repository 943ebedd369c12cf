#include "setup/TFrm_PC_UpdateVer.h"

#include "core/AppState.h"
#include "core/HttpGetText.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "setup/DialogLook.h"
#include "setup/LinkLabel.h"
#include "setup/UpdateCheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <atomic>
#include <chrono>
#include <climits>

// What the check and download jobs share with the dialog. The jobs hold it, so the download's client outlives a
// dialog that was closed meanwhile; the dialog itself is reached only through the guarded pointer, on the
// user-interface thread.
struct UpdateJobState {
    explicit UpdateJobState(TFrm_PC_UpdateVer* d) : dialog(d), NetHttp_UpdateVer(UpdateDownloadSettings()) {
        NetHttp_UpdateVer.setReceiveDataCallback(
            [this](qint64 total, qint64 received) { return onDownloadData(total, received); });
    }

    // Runs work on the dialog in the user-interface thread and waits; skipped when the dialog is gone.
    template <class Work> void onDialog(const Work& work) {
        Synchronize([&] {
            if (TFrm_PC_UpdateVer* d = dialog.data())
                work(*d);
        });
    }

    // Abandons the transfer once the operator has left the dialog; else shows the progress and waits for it.
    bool onDownloadData(qint64 total, qint64 received) {
        if (Update.UpdateIdle)
            return true;
        onDialog([&](TFrm_PC_UpdateVer& d) { d.ShowDownloadProgress(total, received); });
        return false;
    }

    QPointer<TFrm_PC_UpdateVer> dialog;
    qrx::Http NetHttp_UpdateVer;
    std::atomic<bool> downloading{false};
};

namespace {

const QString kCheckingText = QStringLiteral("正在检测新版本，请稍候......");

// The check makes one HttpGetText call: 3 s to connect, 10 s for the answer.
constexpr std::chrono::seconds kCheckBound{3 + 10};
// A download is of use only whole, and the updater only after it: the exit abandons it at once.
constexpr std::chrono::seconds kDownloadBound{0};

void CheckNewVersionJob(const std::shared_ptr<UpdateJobState>& jobs) {
    jobs->onDialog([](TFrm_PC_UpdateVer& d) {
        ShowWaitOverlay(&d, true, kCheckingText);
        d.CheckResult = 0;
    });
    const QString text = HttpGetText(Update.UpdateInfoUrl);
    UpdateInfo info;
    const int result = ParseUpdateInfo(text, Update.UpdateNumber, &info);
    if (result != 0) {
        NewVerNumber = info.version;
        NewVerTitle = info.title;
        NewVerContent = info.content;
        NewVerSha256 = info.sha256;
    }
    jobs->onDialog([](TFrm_PC_UpdateVer& d) { ShowWaitOverlay(&d, false, QString()); });
    jobs->onDialog([result](TFrm_PC_UpdateVer& d) {
        d.CheckResult = result;
        d.ShowVersionInfo();
    });
}

void UpdateDownloadJob(const std::shared_ptr<UpdateJobState>& jobs) {
    jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.SetUpdateUiState(0); });
    const QString error =
        DownloadUpdate(jobs->NetHttp_UpdateVer, Update.UpdateFileUrl, Update.UpdaterPath, NewVerSha256.get());
    jobs->downloading = false;
    jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.SetUpdateUiState(1); });
    if (error.isEmpty()) {
        jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.CloseAfterDownload(); });
        return;
    }
    // Once the operator has left the dialog the job shows nothing more.
    jobs->onDialog([&error](TFrm_PC_UpdateVer& d) {
        if (Update.UpdateIdle)
            return;
        ShowInfoMessage(error);
        d.SetUpdateUiState(2);
    });
}

QPixmap standardPicture(QStyle::StandardPixmap which, int size) {
    return QApplication::style()->standardIcon(which).pixmap(size, size);
}

// Marks web addresses in the notes as links.
void markLinks(QTextDocument& doc) {
    static const QRegularExpression url(QStringLiteral(R"((https?://|www\.)[^\s<>"]+)"));
    const QString text = doc.toPlainText();
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString href = m.captured();
        if (href.startsWith(QLatin1String("www.")))
            href.prepend(QStringLiteral("http://"));
        QTextCursor c(&doc);
        c.setPosition(int(m.capturedStart()));
        c.setPosition(int(m.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(href);
        f.setForeground(Qt::blue);
        f.setFontUnderline(true);
        c.mergeCharFormat(f);
    }
}

} // namespace

TFrm_PC_UpdateVer::TFrm_PC_UpdateVer(QWidget* owner)
    : QDialog(ApplicationMainForm() ? static_cast<QWidget*>(ApplicationMainForm()) : owner),
      m_jobState(std::make_shared<UpdateJobState>(this)) {
    SetUpDialog(*this, QStringLiteral("TFrm_PC_UpdateVer"), QStringLiteral("在线升级"));
    // Single border, no close box and no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetFixedWindowLook(*this, {ClientWidth, ClientHeight});

    headerPanel = new QFrame(this);
    headerPanel->setObjectName(QStringLiteral("headerPanel"));
    headerPanel->setGeometry(0, 0, ClientWidth, 80);
    headerPanel->setStyleSheet(QStringLiteral("#headerPanel { background: white; }"));
    iconPanel = new QFrame(headerPanel);
    iconPanel->setObjectName(QStringLiteral("iconPanel"));
    iconPanel->setGeometry(0, 0, 36, 80);
    smallPicture = new QLabel(iconPanel);
    smallPicture->setObjectName(QStringLiteral("smallPicture"));
    smallPicture->setGeometry(2, 24, 32, 32);
    smallPicture->setPixmap(standardPicture(QStyle::SP_ArrowUp, 32));
    largePicture = new QLabel(headerPanel);
    largePicture->setObjectName(QStringLiteral("largePicture"));
    largePicture->setGeometry(ClientWidth - 80, 6, 80, 68);
    largePicture->setAlignment(Qt::AlignCenter);
    largePicture->setPixmap(standardPicture(QStyle::SP_DriveNetIcon, 64));
    messageLabel = new QLabel(QStringLiteral("    发现新版本，请您及时升级......"), headerPanel);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setGeometry(36, 0, ClientWidth - 36 - 80, 80);
    QFont bold = font();
    bold.setBold(true);
    messageLabel->setFont(bold);

    headerLine = new QFrame(this);
    headerLine->setObjectName(QStringLiteral("headerLine"));
    headerLine->setFrameShape(QFrame::HLine);
    headerLine->setFrameShadow(QFrame::Sunken);
    headerLine->setGeometry(0, 80, ClientWidth, 2);

    bodyPanel = new QWidget(this);
    bodyPanel->setObjectName(QStringLiteral("bodyPanel"));
    bodyPanel->setGeometry(0, 82, ClientWidth, ClientHeight - 82);
    buildGrid();

    copyrightLabel->setText(Program.CopyrightShort);
    Update.UpdateIdle = true;
    siteLink->setText(Program.OfficialSiteUrl);

    connect(upgradeButton, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::onUpgradeClicked);
    connect(exitButton, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::onExitClicked);
    connect(copyrightLabel, &LinkLabel::clicked, this, &TFrm_PC_UpdateVer::onCopyrightClicked);
    connect(siteLink, &LinkLabel::clicked, this, &TFrm_PC_UpdateVer::onSiteLinkClicked);
    connect(notesView, &QTextBrowser::anchorClicked, this, &TFrm_PC_UpdateVer::onNotesLinkClicked);
    placeWindow();
}

TFrm_PC_UpdateVer::~TFrm_PC_UpdateVer() {
    // A check still running cannot hide its overlay any more: do it here so the main menu comes back.
    if (WaitOverlayBox && WaitOverlayBox->parentWidget() == this)
        ShowWaitOverlay(this, false, QString());
    // A download still running ends at its next progress event and keeps nothing.
    if (m_jobState->downloading)
        Update.UpdateIdle = true;
}

void TFrm_PC_UpdateVer::buildGrid() {
    // Seven columns in per cent, fourteen rows of fixed height.
    static constexpr int kColumns[] = {5, 18, 18, 18, 18, 18, 5};
    static constexpr int kRows[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 10, 50, 20, 40, 10};
    const auto cell = [this](int row, int col, int rowSpan, int colSpan) {
        const int width = bodyPanel->width();
        int x = 0, y = 0, w = 0, h = 0;
        for (int c = 0; c < col + colSpan; ++c)
            (c < col ? x : w) += width * kColumns[c] / 100;
        for (int r = 0; r < row + rowSpan; ++r)
            (r < row ? y : h) += kRows[r];
        return QRect(x, y, w, h);
    };
    QFont bold = font();
    bold.setBold(true);

    currentVersionLabel = new QLabel(QStringLiteral("当前版本："), bodyPanel);
    currentVersionLabel->setObjectName(QStringLiteral("currentVersionLabel"));
    currentVersionLabel->setGeometry(cell(0, 1, 1, 5));
    currentVersionLabel->setAlignment(Qt::AlignCenter);
    currentVersionLabel->setFont(bold);

    latestVersionLabel = new QLabel(QStringLiteral("最新版本："), bodyPanel);
    latestVersionLabel->setObjectName(QStringLiteral("latestVersionLabel"));
    latestVersionLabel->setGeometry(cell(1, 1, 1, 5));
    latestVersionLabel->setAlignment(Qt::AlignCenter);
    latestVersionLabel->setFont(bold);
    latestVersionLabel->setStyleSheet(QStringLiteral("color: red;"));

    infoIcon = new QLabel(bodyPanel);
    infoIcon->setObjectName(QStringLiteral("infoIcon"));
    const QRect infoCell = cell(2, 0, 1, 1);
    infoIcon->setGeometry(infoCell.adjusted(0, 7, 0, -7));
    infoIcon->setScaledContents(true);
    infoIcon->setPixmap(standardPicture(QStyle::SP_MessageBoxInformation, 16));

    notesTitleLabel = new QLabel(QStringLiteral("升级内容："), bodyPanel);
    notesTitleLabel->setObjectName(QStringLiteral("notesTitleLabel"));
    notesTitleLabel->setGeometry(cell(2, 1, 1, 5));
    notesTitleLabel->setFont(bold);
    notesTitleLabel->setStyleSheet(QStringLiteral("color: red;"));

    notesView = new QTextBrowser(bodyPanel);
    notesView->setObjectName(QStringLiteral("notesView"));
    notesView->setGeometry(cell(3, 1, 5, 5));
    notesView->setReadOnly(true);
    notesView->setOpenLinks(false);
    notesView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    progressBar = new QProgressBar(bodyPanel);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(cell(8, 1, 1, 3).adjusted(0, 5, 0, -5));
    progressBar->setFormat(QStringLiteral("%p%"));
    progressBar->setVisible(false);

    progressLabel = new QLabel(bodyPanel);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setGeometry(cell(8, 4, 1, 2));
    progressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressLabel->setStyleSheet(QStringLiteral("color: green;"));

    upgradeButton = new QPushButton(QStringLiteral("立即升级(&U)"), bodyPanel);
    upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    upgradeButton->setGeometry(cell(10, 1, 1, 2));
    upgradeButton->setFont(bold);
    upgradeButton->setStyleSheet(QStringLiteral("color: red;"));
    upgradeButton->setAutoDefault(false);

    exitButton = new QPushButton(QStringLiteral("退出(&C)"), bodyPanel);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setGeometry(cell(10, 4, 1, 2));
    exitButton->setAutoDefault(false);

    copyrightLabel = new LinkLabel(bodyPanel);
    copyrightLabel->setObjectName(QStringLiteral("copyrightLabel"));
    copyrightLabel->setGeometry(cell(12, 1, 1, 2));
    copyrightLabel->setStyleSheet(QStringLiteral("color: grey;"));

    siteLink = new LinkLabel(bodyPanel);
    siteLink->setObjectName(QStringLiteral("siteLink"));
    siteLink->setGeometry(cell(12, 3, 1, 3)); // the address is the longer text
    siteLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    siteLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    siteLink->setToolTip(QStringLiteral("点击打开官方网站"));
}

void TFrm_PC_UpdateVer::placeWindow() {
    QRect area;
    if (Update.UpdateDlgScreenCenter || !parentWidget()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    } else {
        area = parentWidget()->window()->frameGeometry();
    }
    if (area.isValid())
        move(area.center() - rect().center());
}

void TFrm_PC_UpdateVer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrm_PC_UpdateVer::closeEvent(QCloseEvent* event) {
    // A started download is left only through "退出(&C)".
    if (!Update.UpdateIdle) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_PC_UpdateVer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // the dialog does not react to Esc
        return;
    }
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        if (Update.UpdateIdle)
            close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_PC_UpdateVer::FormShow() {
    CheckNewVersion();
}

void TFrm_PC_UpdateVer::CheckNewVersion() {
    RunInBackground(m_jobState.get(), {QStringLiteral("CheckNewVersion"), kCheckBound},
                    [jobs = m_jobState] { CheckNewVersionJob(jobs); });
}

void TFrm_PC_UpdateVer::ShowVersionInfo() {
    const QString version = VersionText1(Program.AppVersion);
    const QString oldVer = QStringLiteral("当前版本：") + QStringLiteral("V") + version + QStringLiteral("(Build") +
                           QString::number(Program.BuildNo) + QStringLiteral(")");
    QString notes;
    if (CheckResult == 1 || CheckResult == 2) {
        latestVersionLabel->setText(QStringLiteral("最新版本：") + QStringLiteral("V") + version +
                                    QStringLiteral("(Build") + NewVerTitle.get() + QStringLiteral(")"));
        currentVersionLabel->setText(oldVer);
        notesTitleLabel->setText(NewVerTitle.get() + QStringLiteral("升级内容："));
        notes = NewVerContent.get();
        if (CheckResult == 1) {
            upgradeButton->setEnabled(false);
            messageLabel->setText(QStringLiteral("    当前已经是最新版本！"));
        } else {
            messageLabel->setText(QStringLiteral("    发现新版本，请您及时升级......"));
        }
        upgradeButton->setText(QStringLiteral("立即升级(&U)"));
    } else {
        latestVersionLabel->setText(QStringLiteral("最新版本：") + QStringLiteral("未知"));
        currentVersionLabel->setText(oldVer);
        notesTitleLabel->setText(QString::number(Program.BuildNo) + QStringLiteral("升级内容："));
        notes = QStringLiteral("未知");
        messageLabel->setText(QStringLiteral("    网络错误或更新文件不存在！"));
        upgradeButton->setText(QStringLiteral("立即检测(&U)"));
    }

    QTextDocument* doc = notesView->document();
    notesView->setPlainText(NormalizeLineBreaks(notes));
    markLinks(*doc);
    for (const TextSpan& span : NoteHeadingSpans(notes)) {
        QTextCursor c(doc);
        c.setPosition(span.start);
        c.setPosition(std::min(span.start + span.length, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setFontWeight(QFont::Bold);
        c.mergeCharFormat(f);
    }
    QTextCursor start(doc);
    start.setPosition(0);
    notesView->setTextCursor(start);
}

void TFrm_PC_UpdateVer::onUpgradeClicked() {
    if (CheckResult != 2) {
        CheckNewVersion();
        return;
    }
    DownloadStartTick = qrx::Clock::current().tickMs();
    Update.UpdateIdle = false;
    m_jobState->downloading = true;
    RunInBackground(m_jobState.get(), {QStringLiteral("UpdateDownloadThread"), kDownloadBound},
                    [jobs = m_jobState] { UpdateDownloadJob(jobs); });
}

void TFrm_PC_UpdateVer::onExitClicked() {
    Update.UpdateIdle = true;
    done(QDialog::Rejected);
}

void TFrm_PC_UpdateVer::onCopyrightClicked() {
    ShowInfoMessage(Program.CopyrightLong);
}

void TFrm_PC_UpdateVer::onSiteLinkClicked() {
    qrx::Shell::openUrl(Program.OfficialSiteUrl);
}

void TFrm_PC_UpdateVer::onNotesLinkClicked(const QUrl& url) {
    qrx::Shell::openUrl(url.toString());
}

void TFrm_PC_UpdateVer::SetUpdateUiState(int state) {
    if (state == 0) {
        progressLabel->clear();
        progressLabel->setVisible(true);
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        upgradeButton->setEnabled(false);
        progressBar->setVisible(true);
        upgradeButton->setText(QStringLiteral("正在下载(&U)"));
    } else if (state == 1) {
        if (Update.UpdateIdle)
            return;
        progressLabel->clear();
        progressLabel->setVisible(false);
        progressBar->setVisible(false);
        upgradeButton->setText(QStringLiteral("开始升级(&U)"));
    } else {
        progressLabel->clear();
        progressLabel->setVisible(false);
        upgradeButton->setEnabled(true);
        progressBar->setVisible(false);
        upgradeButton->setText(QStringLiteral("立即升级(&U)"));
    }
}

void TFrm_PC_UpdateVer::ShowDownloadProgress(qint64 total, qint64 received) {
    DownloadTotalKB = total / 1024;
    DownloadReceivedKB = received / 1024;
    DownloadElapsedMs = qrx::Clock::current().tickMs() - DownloadStartTick;
    DownloadSpeedKBps = DownloadElapsedMs > 0 ? DownloadReceivedKB * 1000 / DownloadElapsedMs : 0;
    progressLabel->setText(DownloadProgressText(total, received, DownloadElapsedMs));
    if (total <= 0) {
        progressBar->setRange(0, 0); // no length announced: a busy gauge
        return;
    }
    // The gauge takes 32-bit values: larger amounts are scaled down together.
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    progressBar->setRange(0, int(total >> shift));
    progressBar->setValue(int(std::min(received, total) >> shift));
}

void TFrm_PC_UpdateVer::CloseAfterDownload() {
    if (Update.UpdateIdle)
        return;
    done(QDialog::Accepted);
    Q_EMIT programExitRequested();
}
