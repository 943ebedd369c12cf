#include "setup/TFrm_PC_UpdateVer.h"

#include "core/AppState.h"
#include "core/HttpGetText.h"
#include "core/shared/Messages.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Clock.h"
#include "platform/Jobs.h"
#include "platform/Shell.h"
#include "setup/DialogLook.h"
#include "setup/LinkLabel.h"
#include "setup/UpdateCheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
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
struct UpdateJobs {
    explicit UpdateJobs(TFrm_PC_UpdateVer* d) : dialog(d), NetHttp_UpdateVer(UpdateDownloadSettings()) {
        NetHttp_UpdateVer.setReceiveDataCallback(
            [this](qint64 total, qint64 received) { return NetHttp_UpdateVerReceiveData(total, received); });
    }

    // Runs work on the dialog in the user-interface thread and waits; skipped when the dialog is gone.
    template <class Work> void onDialog(const Work& work) {
        qrx::runOnUiThread([&] {
            if (TFrm_PC_UpdateVer* d = dialog.data())
                work(*d);
        });
    }

    // Abandons the transfer once the operator has left the dialog; else shows the progress and waits for it.
    bool NetHttp_UpdateVerReceiveData(qint64 total, qint64 received) {
        if (UpdateIdle)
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

void CheckNewVersionJob(const std::shared_ptr<UpdateJobs>& jobs) {
    jobs->onDialog([](TFrm_PC_UpdateVer& d) {
        ShowWaitOverlay(&d, true, kCheckingText);
        d.CheckResult = 0;
    });
    const QString text = HttpGetText(UpdateInfoUrl);
    UpdateInfo info;
    const int result = ParseUpdateInfo(text, UpdateNumber, &info);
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

void UpdateDownloadJob(const std::shared_ptr<UpdateJobs>& jobs) {
    jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.SetUpdateUiState(0); });
    const QString error = DownloadUpdate(jobs->NetHttp_UpdateVer, UpdateFileUrl, UpdaterPath, NewVerSha256.get());
    jobs->downloading = false;
    jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.SetUpdateUiState(1); });
    if (error.isEmpty()) {
        jobs->onDialog([](TFrm_PC_UpdateVer& d) { d.CloseAfterDownload(); });
        return;
    }
    // Once the operator has left the dialog the job shows nothing more.
    jobs->onDialog([&error](TFrm_PC_UpdateVer& d) {
        if (UpdateIdle)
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

std::function<void()>& TFrm_PC_UpdateVer::exitAfterDownload() {
    static std::function<void()> exit = [] {
        if (auto* main = qobject_cast<TFrm_Main*>(ApplicationMainForm()))
            main->Close(); // skips the exit question: the downloaded updater waits
    };
    return exit;
}

TFrm_PC_UpdateVer::TFrm_PC_UpdateVer(QWidget* owner)
    : QDialog(ApplicationMainForm() ? static_cast<QWidget*>(ApplicationMainForm()) : owner),
      m_jobs(std::make_shared<UpdateJobs>(this)) {
    SetUpDialog(*this, QStringLiteral("TFrm_PC_UpdateVer"), QStringLiteral("在线升级"));
    // Single border, no close box and no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetFixedWindowLook(*this, {ClientWidth, ClientHeight});

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, ClientWidth, 80);
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: white; }"));
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, 36, 80);
    Img_Small = new QLabel(Panel2);
    Img_Small->setObjectName(QStringLiteral("Img_Small"));
    Img_Small->setGeometry(2, 24, 32, 32);
    Img_Small->setPixmap(standardPicture(QStyle::SP_ArrowUp, 32));
    Img_Large = new QLabel(Panel1);
    Img_Large->setObjectName(QStringLiteral("Img_Large"));
    Img_Large->setGeometry(ClientWidth - 80, 6, 80, 68);
    Img_Large->setAlignment(Qt::AlignCenter);
    Img_Large->setPixmap(standardPicture(QStyle::SP_DriveNetIcon, 64));
    LB_Msg = new QLabel(QStringLiteral("    发现新版本，请您及时升级......"), Panel1);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setGeometry(36, 0, ClientWidth - 36 - 80, 80);
    QFont bold = font();
    bold.setBold(true);
    LB_Msg->setFont(bold);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 80, ClientWidth, 2);

    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setGeometry(0, 82, ClientWidth, ClientHeight - 82);
    buildGrid();

    LB_CopyRight_S->setText(CopyrightShort);
    UpdateIdle = true;
    LB_OfficialURL->setText(OfficialSiteUrl);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::BitBtn2Click);
    connect(LB_CopyRight_S, &LinkLabel::clicked, this, &TFrm_PC_UpdateVer::LB_CopyRight_SClick);
    connect(LB_OfficialURL, &LinkLabel::clicked, this, &TFrm_PC_UpdateVer::LB_OfficialURLClick);
    connect(LB_Content, &QTextBrowser::anchorClicked, this, &TFrm_PC_UpdateVer::LB_ContentLinkClick);
    placeWindow();
}

TFrm_PC_UpdateVer::~TFrm_PC_UpdateVer() {
    // A check still running cannot hide its overlay any more: do it here so the main menu comes back.
    if (WaitOverlayBox && WaitOverlayBox->parentWidget() == this)
        ShowWaitOverlay(this, false, QString());
    // A download still running ends at its next progress event and keeps nothing.
    if (m_jobs->downloading)
        UpdateIdle = true;
}

void TFrm_PC_UpdateVer::buildGrid() {
    // Seven columns in per cent, fourteen rows of fixed height.
    static constexpr int kColumns[] = {5, 18, 18, 18, 18, 18, 5};
    static constexpr int kRows[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 10, 50, 20, 40, 10};
    const auto cell = [this](int row, int col, int rowSpan, int colSpan) {
        const int width = GridPanel1->width();
        int x = 0, y = 0, w = 0, h = 0;
        for (int c = 0; c < col + colSpan; ++c)
            (c < col ? x : w) += width * kColumns[c] / 100;
        for (int r = 0; r < row + rowSpan; ++r)
            (r < row ? y : h) += kRows[r];
        return QRect(x, y, w, h);
    };
    QFont bold = font();
    bold.setBold(true);

    LB_OldVer = new QLabel(QStringLiteral("当前版本："), GridPanel1);
    LB_OldVer->setObjectName(QStringLiteral("LB_OldVer"));
    LB_OldVer->setGeometry(cell(0, 1, 1, 5));
    LB_OldVer->setAlignment(Qt::AlignCenter);
    LB_OldVer->setFont(bold);

    LB_NewVer = new QLabel(QStringLiteral("最新版本："), GridPanel1);
    LB_NewVer->setObjectName(QStringLiteral("LB_NewVer"));
    LB_NewVer->setGeometry(cell(1, 1, 1, 5));
    LB_NewVer->setAlignment(Qt::AlignCenter);
    LB_NewVer->setFont(bold);
    LB_NewVer->setStyleSheet(QStringLiteral("color: red;"));

    Img_Info = new QLabel(GridPanel1);
    Img_Info->setObjectName(QStringLiteral("Img_Info"));
    const QRect infoCell = cell(2, 0, 1, 1);
    Img_Info->setGeometry(infoCell.adjusted(0, 7, 0, -7));
    Img_Info->setScaledContents(true);
    Img_Info->setPixmap(standardPicture(QStyle::SP_MessageBoxInformation, 16));

    LB_Title = new QLabel(QStringLiteral("升级内容："), GridPanel1);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    LB_Title->setGeometry(cell(2, 1, 1, 5));
    LB_Title->setFont(bold);
    LB_Title->setStyleSheet(QStringLiteral("color: red;"));

    LB_Content = new QTextBrowser(GridPanel1);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setGeometry(cell(3, 1, 5, 5));
    LB_Content->setReadOnly(true);
    LB_Content->setOpenLinks(false);
    LB_Content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    PB_Progress = new QProgressBar(GridPanel1);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setGeometry(cell(8, 1, 1, 3).adjusted(0, 5, 0, -5));
    PB_Progress->setFormat(QStringLiteral("%p%"));
    PB_Progress->setVisible(false);

    LB_Progress = new QLabel(GridPanel1);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    LB_Progress->setGeometry(cell(8, 4, 1, 2));
    LB_Progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_Progress->setStyleSheet(QStringLiteral("color: green;"));

    BitBtn1 = new QPushButton(QStringLiteral("立即升级(&U)"), GridPanel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(cell(10, 1, 1, 2));
    BitBtn1->setFont(bold);
    BitBtn1->setStyleSheet(QStringLiteral("color: red;"));
    BitBtn1->setAutoDefault(false);

    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), GridPanel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(cell(10, 4, 1, 2));
    BitBtn2->setAutoDefault(false);

    LB_CopyRight_S = new LinkLabel(GridPanel1);
    LB_CopyRight_S->setObjectName(QStringLiteral("LB_CopyRight_S"));
    LB_CopyRight_S->setGeometry(cell(12, 1, 1, 2));
    LB_CopyRight_S->setStyleSheet(QStringLiteral("color: grey;"));

    LB_OfficialURL = new LinkLabel(GridPanel1);
    LB_OfficialURL->setObjectName(QStringLiteral("LB_OfficialURL"));
    LB_OfficialURL->setGeometry(cell(12, 3, 1, 3)); // the address is the longer text
    LB_OfficialURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_OfficialURL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LB_OfficialURL->setToolTip(QStringLiteral("点击打开官方网站"));
}

void TFrm_PC_UpdateVer::placeWindow() {
    QRect area;
    if (UpdateDlgScreenCenter || !parentWidget()) {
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
    if (!UpdateIdle) {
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
        if (UpdateIdle)
            close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_PC_UpdateVer::FormShow() {
    CheckNewVersion();
}

void TFrm_PC_UpdateVer::CheckNewVersion() {
    qrx::JobHost::instance().start(m_jobs.get(), {QStringLiteral("CheckNewVersion"), kCheckBound},
                                   [jobs = m_jobs] { CheckNewVersionJob(jobs); });
}

void TFrm_PC_UpdateVer::ShowVersionInfo() {
    const QString version = VersionText1(AppVersion);
    const QString oldVer = QStringLiteral("当前版本：") + QStringLiteral("V") + version + QStringLiteral("(Build") +
                           QString::number(BuildNo) + QStringLiteral(")");
    QString notes;
    if (CheckResult == 1 || CheckResult == 2) {
        LB_NewVer->setText(QStringLiteral("最新版本：") + QStringLiteral("V") + version + QStringLiteral("(Build") +
                           NewVerTitle.get() + QStringLiteral(")"));
        LB_OldVer->setText(oldVer);
        LB_Title->setText(NewVerTitle.get() + QStringLiteral("升级内容："));
        notes = NewVerContent.get();
        if (CheckResult == 1) {
            BitBtn1->setEnabled(false);
            LB_Msg->setText(QStringLiteral("    当前已经是最新版本！"));
        } else {
            LB_Msg->setText(QStringLiteral("    发现新版本，请您及时升级......"));
        }
        BitBtn1->setText(QStringLiteral("立即升级(&U)"));
    } else {
        LB_NewVer->setText(QStringLiteral("最新版本：") + QStringLiteral("未知"));
        LB_OldVer->setText(oldVer);
        LB_Title->setText(QString::number(BuildNo) + QStringLiteral("升级内容："));
        notes = QStringLiteral("未知");
        LB_Msg->setText(QStringLiteral("    网络错误或更新文件不存在！"));
        BitBtn1->setText(QStringLiteral("立即检测(&U)"));
    }

    QTextDocument* doc = LB_Content->document();
    LB_Content->setPlainText(NormalizeLineBreaks(notes));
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
    LB_Content->setTextCursor(start);
}

void TFrm_PC_UpdateVer::BitBtn1Click() {
    if (CheckResult != 2) {
        CheckNewVersion();
        return;
    }
    DownloadStartTick = qrx::Clock::current().tickMs();
    UpdateIdle = false;
    m_jobs->downloading = true;
    qrx::JobHost::instance().start(m_jobs.get(), {QStringLiteral("UpdateDownloadThread"), kDownloadBound},
                                   [jobs = m_jobs] { UpdateDownloadJob(jobs); });
}

void TFrm_PC_UpdateVer::BitBtn2Click() {
    UpdateIdle = true;
    done(QDialog::Rejected);
}

void TFrm_PC_UpdateVer::LB_CopyRight_SClick() {
    ShowInfoMessage(CopyrightLong);
}

void TFrm_PC_UpdateVer::LB_OfficialURLClick() {
    qrx::Shell::openUrl(OfficialSiteUrl);
}

void TFrm_PC_UpdateVer::LB_ContentLinkClick(const QUrl& url) {
    qrx::Shell::openUrl(url.toString());
}

void TFrm_PC_UpdateVer::SetUpdateUiState(int state) {
    if (state == 0) {
        LB_Progress->clear();
        LB_Progress->setVisible(true);
        PB_Progress->setRange(0, 100);
        PB_Progress->setValue(0);
        BitBtn1->setEnabled(false);
        PB_Progress->setVisible(true);
        BitBtn1->setText(QStringLiteral("正在下载(&U)"));
    } else if (state == 1) {
        if (UpdateIdle)
            return;
        LB_Progress->clear();
        LB_Progress->setVisible(false);
        PB_Progress->setVisible(false);
        BitBtn1->setText(QStringLiteral("开始升级(&U)"));
    } else {
        LB_Progress->clear();
        LB_Progress->setVisible(false);
        BitBtn1->setEnabled(true);
        PB_Progress->setVisible(false);
        BitBtn1->setText(QStringLiteral("立即升级(&U)"));
    }
}

void TFrm_PC_UpdateVer::ShowDownloadProgress(qint64 total, qint64 received) {
    DownloadTotalKB = total / 1024;
    DownloadReceivedKB = received / 1024;
    DownloadElapsedMs = qrx::Clock::current().tickMs() - DownloadStartTick;
    DownloadSpeedKBps = DownloadElapsedMs > 0 ? DownloadReceivedKB * 1000 / DownloadElapsedMs : 0;
    LB_Progress->setText(DownloadProgressText(total, received, DownloadElapsedMs));
    if (total <= 0) {
        PB_Progress->setRange(0, 0); // no length announced: a busy gauge
        return;
    }
    // The gauge takes 32-bit values: larger amounts are scaled down together.
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    PB_Progress->setRange(0, int(total >> shift));
    PB_Progress->setValue(int(std::min(received, total) >> shift));
}

void TFrm_PC_UpdateVer::CloseAfterDownload() {
    if (UpdateIdle)
        return;
    done(QDialog::Accepted);
    if (exitAfterDownload())
        exitAfterDownload()();
}
