/*
 * Builds and runs the server connection dialog by hand: a fixed grid of percentage columns and
 * pixel rows places every control on the right, and a painted picture fills the left. Showing the
 * dialog runs FormShow, which lists the products, sets the version and port hints, and then either
 * starts a connection at once or loads the saved server settings for editing. The connection runs
 * in the background in a ServerConnector whose DialogTarget reads and writes the controls on the
 * user-interface thread and drops every call once the dialog is deleted. Every close passes
 * through done, which clears ConCfgStandalone.
 */
#include "core/ui/TFrm_Clt_ConCfg.h"

#include "core/AppState.h"
#include "core/ConfigIni.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/PaintedPicture.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <map>

namespace {

// Widths of the grid's seven columns in percent of the panel width; they sum to 100, so columnX(7)
// is the full panel width.
constexpr int kColumnPercent[7] = {7, 18, 18, 18, 18, 18, 3};
// Pixel heights of the 18 rows, summing to 515; the captions sit on the odd rows 1 to 13, with
// 20-pixel gap rows between them.
constexpr int kRowHeight[18] = {45, 30, 20, 30, 20, 30, 20, 30, 20, 30, 20, 30, 20, 30, 30, 50, 30, 30};
// Width of the transparent border that holds the drop shadow on compositing desktops; the window
// grows by twice this in each direction.
constexpr int kShadowMargin = 12;

// The rectangle of a cell range of the right-hand grid.
QRect cellRect(const QSize& grid, int row, int column, int columnSpan = 1) {
    // Each column edge is its own rounded sum of percentages, so neighbouring cells share their
    // boundary exactly. Example: on the 306-pixel panel, columns 2 to 5 start at
    // round(306*25/100)=77 and end at round(306*97/100)=297, a width of 220.
    const auto columnX = [&](int c) {
        int percent = 0;
        for (int i = 0; i < c; ++i)
            percent += kColumnPercent[i];
        return int(std::lround(grid.width() * percent / 100.0));
    };
    // The rows above the wanted one are summed for its top: row 3 starts at 45+30+20=95 and is 30
    // high.
    int top = 0;
    for (int r = 0; r < row; ++r)
        top += kRowHeight[r];
    // Row 18, past the table, takes the height left under row 17: 3 pixels on the 518-pixel panel.
    const int height = row < 18 ? kRowHeight[row] : grid.height() - top;
    return QRect(columnX(column), top, columnX(column + columnSpan) - columnX(column), height);
}

// A control of its own height, centred vertically in its cell.
void placeInCell(QWidget* w, const QRect& cell, int height) {
    // Example: a 26-pixel edit in row 3 (top 95, height 30) lands at y 97; the control always
    // takes the cell's full width.
    w->setGeometry(cell.x(), cell.y() + (cell.height() - height) / 2, cell.width(), height);
}

// Layered windows need a compositing desktop; elsewhere the window keeps its plain rounded outline.
bool desktopComposites() {
    const QString platform = QGuiApplication::platformName();
    // Wayland sessions and the offscreen platform count as compositing; xcb does only under a
    // named desktop session, and any other platform name returns false.
    if (platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("offscreen"))
        return true;
    return platform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP");
}

// The window mask used when there is no compositing, giving the borderless dialog slightly rounded
// corners; the path is flattened to a polygon because that is what QRegion takes here.
QRegion roundedRegion(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 1, 1); // corner ellipses of 2 x 2
    return QRegion(path.toFillPolygon().toPolygon());
}

// The picture of the left half.
void paintSidePicture(QPainter& p, const QSize& size) {
    // The gradient runs diagonally from the top-left to the bottom-right corner, and two faint
    // translucent circles are laid over it.
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(24, 144, 255));
    sky.setColorAt(1, QColor(9, 61, 140));
    p.fillRect(QRect(QPoint(0, 0), size), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.18), 150, 150);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 0.92), 120, 120);

    // A printer.
    const QPointF c(size.width() / 2.0, size.height() * 0.40);
    // Every printer shape is placed relative to c, the point at mid-width and 40 percent of the
    // height, so the drawing follows the picture's size.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 45, c.y() - 70, 90, 50), 4, 4);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(c.x() - 80, c.y() - 30, 160, 70), 12, 12);
    p.setBrush(QColor(24, 144, 255));
    p.drawEllipse(QPointF(c.x() + 55, c.y() - 8), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 50, c.y() + 20, 100, 55));
    p.setPen(QPen(QColor(24, 144, 255), 3));
    // Three lines of print on the paper, the last one shorter.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(c.x() - 35, c.y() + 38 + i * 12), QPointF(c.x() + (i == 2 ? 10 : 35), c.y() + 38 + i * 12));

    QFont title = p.font();
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The product caption fills a band starting at 62 percent of the height; the subtitle sits 48
    // pixels under the band's top.
    p.drawText(QRectF(0, size.height() * 0.62, size.width(), 44), Qt::AlignCenter, Program.ProductCaption.get());
    QFont sub = p.font();
    sub.setPixelSize(14);
    sub.setBold(false);
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(0, size.height() * 0.62 + 48, size.width(), 24), Qt::AlignCenter,
               QStringLiteral("连接后台服务器，自动打印单据"));
}

// The dialog as the connection job sees it: every call runs on the user-interface thread while the job waits,
// and is skipped once the dialog is gone.
class DialogTarget final : public ConnectionTarget {
public:
    // The QPointer turns null when the dialog is deleted, which lets the connector and its running
    // job outlive the dialog.
    explicit DialogTarget(TFrm_Clt_ConCfg* dialog) : m_dialog(dialog) {}

    ConnectionInputs ReadInputs() override {
        // Stays empty when the dialog is gone, and that becomes an exception which ends the job
        // instead of handing it blank inputs.
        std::optional<ConnectionInputs> inputs;
        onUi([&](TFrm_Clt_ConCfg& d) { inputs = d.currentInputs(); });
        if (!inputs)
            throw qrx::Error(QStringLiteral("The connection dialog was closed"));
        return *inputs;
    }
    bool FirstAutomaticAttempt() override {
        bool first = false;
        // True only for a dialog opened with OpenedForEdit 0 that MarkTried has not yet marked.
        onUi([&](TFrm_Clt_ConCfg& d) { first = d.OpenedForEdit == 0 && !d.Tried; });
        return first;
    }
    void MarkTried() override {
        onUi([](TFrm_Clt_ConCfg& d) { d.Tried = true; });
    }
    void ShowConnectingOverlay(bool show) override {
        // Calls Synchronize directly rather than onUi, so a hide request still runs after the
        // dialog is gone and removes an overlay left by an earlier show; with a dialog, the
        // overlay covers its client area.
        Synchronize([&] {
            if (m_dialog)
                ShowWaitOverlay(m_dialog->clientArea(), show, show ? Texts.ConnectingText.get() : QString());
            else if (!show)
                ShowWaitOverlay(nullptr, false, QString());
        });
    }
    void FillServerEdits(double version, int mode, const QString& address, int port, const QString& verifyCode,
                         const QString& accessCode) override {
        onUi([&](TFrm_Clt_ConCfg& d) { d.FillServerEdits(version, mode, address, port, verifyCode, accessCode); });
    }
    void ShowInfoMessage(const QString& text) override {
        onUi([&](TFrm_Clt_ConCfg&) { ::ShowInfoMessage(text); });
    }
    void FocusVersionEdit(int flag) override {
        onUi([&](TFrm_Clt_ConCfg& d) { d.FocusVersionEdit(flag); });
    }
    void CloseAfterSuccess() override {
        onUi([](TFrm_Clt_ConCfg& d) { d.CloseAfterSuccess(); });
    }

private:
    // The QPointer is tested inside Synchronize, on the user-interface thread, so the dialog
    // cannot be deleted between the test and the work.
    template <class Work> void onUi(const Work& work) {
        Synchronize([&] {
            if (m_dialog)
                work(*m_dialog);
        });
    }
    QPointer<TFrm_Clt_ConCfg> m_dialog;
};

} // namespace

// The parent is none for a standalone dialog, else the main form when one exists, else the given
// owner. The connector gets its DialogTarget here, before any control exists; the constructor
// itself starts no job.
TFrm_Clt_ConCfg::TFrm_Clt_ConCfg(QWidget* owner)
    : QDialog(Server.ConCfgStandalone ? nullptr : (ApplicationMainForm() ? ApplicationMainForm() : owner)),
      m_body(new QWidget(this)), m_connector(std::make_shared<ServerConnector>(std::make_shared<DialogTarget>(this))) {
    setObjectName(QStringLiteral("TFrm_Clt_ConCfg"));
    setWindowTitle(QStringLiteral("服务器配置"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    setFont(f);

    m_body->setObjectName(QStringLiteral("ClientArea"));
    // The client area paints the palette's base colour, so it stays opaque while the dialog around
    // it is translucent.
    m_body->setAutoFillBackground(true);
    QPalette pal = m_body->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    m_body->setPalette(pal);
    // On compositing desktops the window becomes 718 by 542 with the client area 12 pixels in;
    // elsewhere the client area fills the 694 by 518 window, which is clipped to the rounded mask.
    if (desktopComposites()) {
        // The drop shadow lies in a transparent margin around the client area.
        setAttribute(Qt::WA_TranslucentBackground);
        m_body->setGeometry(kShadowMargin, kShadowMargin, ClientWidth, ClientHeight);
        setFixedSize(ClientWidth + 2 * kShadowMargin, ClientHeight + 2 * kShadowMargin);
        auto* shadow = new QGraphicsDropShadowEffect(m_body);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 110));
        m_body->setGraphicsEffect(shadow);
    } else {
        m_body->setGeometry(0, 0, ClientWidth, ClientHeight);
        setFixedSize(ClientWidth, ClientHeight);
        setMask(roundedRegion(size()));
    }

    // The left picture is 388 pixels wide and full height; the right panel takes the remaining
    // 306.
    pictureLabel = new PaintedPicture(paintSidePicture, m_body);
    pictureLabel->setObjectName(QStringLiteral("Image1"));
    pictureLabel->setGeometry(0, 0, 388, ClientHeight);

    // A child of the picture, so it floats over the painted image at its top-left corner; FormShow
    // sets its text.
    versionLabel = new QLabel(pictureLabel);
    versionLabel->setObjectName(QStringLiteral("LB_Ver"));
    versionLabel->move(8, 8);
    QFont verFont(QStringLiteral("华文新魏"));
    verFont.setPixelSize(12);
    versionLabel->setFont(verFont);
    versionLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    versionLabel->setCursor(Qt::PointingHandCursor);

    fieldsPanel = new QWidget(m_body);
    fieldsPanel->setObjectName(QStringLiteral("GridPanel1"));
    fieldsPanel->setGeometry(388, 0, ClientWidth - 388, ClientHeight);
    // Must run before the code below, which uses the labels, edits and buttons it creates.
    buildGrid();

    copyrightLabel->setText(Program.CopyrightShort);
    siteLink->setText(Program.OfficialSiteUrl);
    copyrightLabel->adjustSize();
    siteLink->adjustSize();
    // The two notices share the last row when both fit whole, else the rights notice moves up a row.
    const QRect notices = cellRect(fieldsPanel->size(), 17, 0, 7).adjusted(6, 0, -6, 0);
    const bool fitOneRow = copyrightLabel->width() + siteLink->width() + 12 <= notices.width();
    const QRect upper = fitOneRow ? notices : cellRect(fieldsPanel->size(), 16, 0, 7).adjusted(6, 0, -6, 0);
    const auto centreY = [](const QRect& row, const QWidget* w) { return row.y() + (row.height() - w->height()) / 2; };
    if (fitOneRow) {
        copyrightLabel->move(notices.x(), centreY(notices, copyrightLabel));
        siteLink->move(notices.right() + 1 - siteLink->width(), centreY(notices, siteLink));
    } else {
        copyrightLabel->move(upper.center().x() - copyrightLabel->width() / 2, centreY(upper, copyrightLabel));
        siteLink->move(notices.center().x() - siteLink->width() / 2, centreY(notices, siteLink));
    }

    // Presses on these backgrounds and captions start a window drag in eventFilter; the dialog
    // itself is included so its own area, such as the shadow margin, drags as well.
    for (QWidget* w : {static_cast<QWidget*>(this), m_body, static_cast<QWidget*>(pictureLabel), fieldsPanel,
                       static_cast<QWidget*>(headerPicture), static_cast<QWidget*>(modeCaption),
                       static_cast<QWidget*>(versionCaption), static_cast<QWidget*>(softwareCaption),
                       static_cast<QWidget*>(addressCaption), static_cast<QWidget*>(portCaption),
                       static_cast<QWidget*>(verifyCodeCaption), static_cast<QWidget*>(accessCodeCaption)})
        w->installEventFilter(this);
    // On the inputs the filter acts only on Enter; on the two notice labels it turns a released
    // click into their actions.
    for (QWidget* w :
         {static_cast<QWidget*>(softwareBox), static_cast<QWidget*>(versionEdit), static_cast<QWidget*>(modeBox),
          static_cast<QWidget*>(addressEdit), static_cast<QWidget*>(portEdit), static_cast<QWidget*>(verifyCodeEdit),
          static_cast<QWidget*>(accessCodeEdit), static_cast<QWidget*>(copyrightLabel),
          static_cast<QWidget*>(siteLink)})
        w->installEventFilter(this);

    connect(connectButton, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::onConnectClicked);
    connect(cancelButton, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::onCancelClicked);
    connect(softwareBox, &QComboBox::currentIndexChanged, this, &TFrm_Clt_ConCfg::onSoftwareChanged);

    // Resets the per-showing state; ConCfgShown stays false until FormShow has filled the software
    // box, so selections before then leave the edits alone.
    VersionHint.clear();
    PortHint.clear();
    Tried = false;
    ConCfgShown = false;

    // Centred on the main form when there is one, else on the screen.
    const QWidget* anchor = ApplicationMainForm();
    // The visible main form's frame comes first, then the available area of the dialog's screen;
    // with neither, the dialog is not moved.
    const QRect area = anchor && anchor->isVisible() ? anchor->frameGeometry()
                       : screen()                    ? screen()->availableGeometry()
                                                     : QRect();
    if (area.isValid())
        move(area.center() - rect().center());
}

TFrm_Clt_ConCfg::~TFrm_Clt_ConCfg() = default;

void TFrm_Clt_ConCfg::buildGrid() {
    const QSize grid = fieldsPanel->size();
    // Captions span the first two columns, right-aligned with 4 pixels before the inputs, which
    // span columns 2 to 5 at 26 pixels high.
    const auto label = [&](const char* name, const char* text, int row) {
        auto* l = new QLabel(QString::fromUtf8(text), fieldsPanel);
        l->setObjectName(QString::fromLatin1(name));
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(cellRect(grid, row, 0, 2).adjusted(0, 0, -4, 0));
        return l;
    };
    const auto input = [&](auto* w, const char* name, int row) {
        w->setObjectName(QString::fromLatin1(name));
        placeInCell(w, cellRect(grid, row, 2, 4), 26);
        return w;
    };
    // Sets the tooltip and, unless placeholder is false, the same text as placeholder.
    const auto hint = [](QLineEdit* edit, const QString& text, bool placeholder = true) {
        edit->setToolTip(text);
        if (placeholder)
            edit->setPlaceholderText(text);
    };

    // Sits in the middle column of the header row and is hidden from the start; it still takes
    // part in dragging.
    headerPicture = new QLabel(fieldsPanel);
    headerPicture->setObjectName(QStringLiteral("Image2"));
    headerPicture->setGeometry(cellRect(grid, 0, 3));
    headerPicture->hide();

    softwareCaption = label("Label2", "软件名称：", 1);
    softwareBox = input(new QComboBox(fieldsPanel), "Edit5", 1);
    QFont bold = softwareBox->font();
    bold.setBold(true);
    softwareBox->setFont(bold);
    softwareBox->setToolTip(QStringLiteral("*当前使用软件名称"));
    softwareBox->setPlaceholderText(QStringLiteral("*当前使用软件名称"));

    versionCaption = label("Label1", "软件版本：", 3);
    versionEdit = input(new QLineEdit(fieldsPanel), "Edit41", 3);

    modeCaption = label("Label12", "连接方式：", 5);
    modeBox = input(new QComboBox(fieldsPanel), "ComboBox1", 5);
    modeBox->setToolTip(QStringLiteral("*选择一种连接到服务器的方式"));

    addressCaption = label("Label5", "连接地址：", 7);
    addressEdit = input(new QLineEdit(fieldsPanel), "Edit1", 7);
    hint(addressEdit, QStringLiteral("*服务器IP或域名或解析帐号"));

    portCaption = label("Label9", "端   口  号：", 9);
    portEdit = input(new QLineEdit(fieldsPanel), "Edit2", 9);

    // The two codes are secrets: masked, never logged.
    const QString masked = QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }");
    verifyCodeCaption = label("Label13", "验   证  码：", 11);
    verifyCodeEdit = input(new QLineEdit(fieldsPanel), "Edit3", 11);
    verifyCodeEdit->setEchoMode(QLineEdit::Password);
    verifyCodeEdit->setStyleSheet(masked);
    hint(verifyCodeEdit, QStringLiteral("*在服务器中设置，默认为空"));

    accessCodeCaption = label("Label3", "授   权  码：", 13);
    accessCodeEdit = input(new QLineEdit(fieldsPanel), "Edit4", 13);
    accessCodeEdit->setEchoMode(QLineEdit::Password);
    accessCodeEdit->setStyleSheet(masked);
    // The access code gets its hint only as a tooltip, so its empty field shows no placeholder.
    hint(accessCodeEdit, QStringLiteral("*在服务器中设置，默认为空"), false);

    // A disabled combo box draws its text in the base colour, so its selection cannot be read
    // while disabled.
    for (QComboBox* box : {softwareBox, modeBox})
        box->setStyleSheet(QStringLiteral("QComboBox:disabled { background: palette(base); color: palette(base); }"));

    // Both buttons share row 15, the 50-pixel row, at columns 1 to 2 and 4 to 5, each 34 pixels
    // high.
    connectButton = new QPushButton(QStringLiteral("连接服务器(&O)"), fieldsPanel);
    connectButton->setObjectName(QStringLiteral("BitBtn1"));
    placeInCell(connectButton, cellRect(grid, 15, 1, 2), 34);
    cancelButton = new QPushButton(QStringLiteral("取消(&C)"), fieldsPanel);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    placeInCell(cancelButton, cellRect(grid, 15, 4, 2), 34);

    copyrightLabel = new QLabel(fieldsPanel);
    copyrightLabel->setObjectName(QStringLiteral("LB_CopyRight_S"));
    copyrightLabel->setStyleSheet(QStringLiteral("color: grey;"));
    copyrightLabel->setCursor(Qt::PointingHandCursor);
    siteLink = new QLabel(fieldsPanel);
    siteLink->setObjectName(QStringLiteral("LB_OfficialURL"));
    siteLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    siteLink->setCursor(Qt::PointingHandCursor);
    siteLink->setToolTip(QStringLiteral("点击打开官方网站"));

    // Pictures, captions and notices take no focus, so Tab passes only through the inputs and
    // buttons.
    for (QWidget* w : std::initializer_list<QWidget*>{pictureLabel, headerPicture, fieldsPanel, softwareCaption,
                                                      versionCaption, modeCaption, addressCaption, portCaption,
                                                      verifyCodeCaption, accessCodeCaption, copyrightLabel, siteLink})
        w->setFocusPolicy(Qt::NoFocus);
    // Follows the same order as the Enter chain in eventFilter, ending on the two buttons.
    setTabOrder(softwareBox, versionEdit);
    setTabOrder(versionEdit, modeBox);
    setTabOrder(modeBox, addressEdit);
    setTabOrder(addressEdit, portEdit);
    setTabOrder(portEdit, verifyCodeEdit);
    setTabOrder(verifyCodeEdit, accessCodeEdit);
    setTabOrder(accessCodeEdit, connectButton);
    setTabOrder(connectButton, cancelButton);
}

// The unique pointer owns the dialog, so it is deleted when OpenModal returns even when it also
// has a parent.
bool TFrm_Clt_ConCfg::OpenModal(QWidget* owner, int openedForEdit) {
    const auto dialog = std::make_unique<TFrm_Clt_ConCfg>(owner);
    dialog->OpenedForEdit = openedForEdit;
    return dialog->exec() == QDialog::Accepted; // only CloseAfterSuccess accepts
}

void TFrm_Clt_ConCfg::FormShow() {
    // Example: build 12 with database versions 3 and 5 gives "V…(Build12)[A3-S5]", where the part
    // after V comes from VersionText1.
    versionLabel->setText(QLatin1Char('V') + VersionText1(Program.AppVersion) + QStringLiteral("(Build") +
                          QString::number(Program.BuildNo) + QStringLiteral(")[A") +
                          QString::number(Server.SrvActDbVer) + QStringLiteral("-S") +
                          QString::number(Server.SrvSysDbVer) + QLatin1Char(']'));
    versionLabel->adjustSize();

    softwareBox->clear();
    const auto& products = ProductList();
    // Each item carries its index in ProductList as data; onSoftwareChanged and currentInputs read
    // the row back through it.
    for (size_t i = 0; i < products.size(); ++i)
        softwareBox->addItem(ProductItemText(products[i]), int(i));

    const ProductRow choice = ReadSoftwareChoice();
    SoftId = choice.productNumber;
    SoftVersion = choice.version;
    ProductPort = choice.defaultPort;
    // Nothing is selected unless the stored choice matches a product; ConCfgShown is still false
    // here, so setting an index below does not fill the edits through onSoftwareChanged.
    softwareBox->setCurrentIndex(-1);

    // Any of the three values at -1 means no stored choice; the port hint then adds the configured
    // port only when it is at least 1, such as "默认8080" for port 8080.
    if (SoftId == -1 || SoftVersion == -1.0 || ProductPort == -1) {
        VersionHint = QStringLiteral("*软件版本号");
        PortHint = QStringLiteral("*在服务器中设置");
        if (Server.SrvPort >= 1)
            PortHint += QStringLiteral("，默认") + QString::number(Server.SrvPort);
    } else {
        for (size_t i = 0; i < products.size(); ++i) {
            const ProductRow& row = products[i].row;
            // A product is selected only when number, version and port all match exactly; with no
            // match the box stays empty but the stored values still shape the hints.
            if (row.productNumber == SoftId && row.version == SoftVersion && row.defaultPort == ProductPort) {
                softwareBox->setCurrentIndex(int(i));
                break;
            }
        }
        // Format 'g' with 15 digits prints 2.5 as "2.5", with no trailing zeros.
        VersionHint = QStringLiteral("*软件版本号，如") + QString::number(SoftVersion, 'g', 15);
        PortHint = QStringLiteral("*在服务器中设置，默认") + QString::number(ProductPort);
    }
    versionEdit->setToolTip(VersionHint);
    versionEdit->setPlaceholderText(VersionHint);
    portEdit->setToolTip(PortHint);
    portEdit->setPlaceholderText(PortHint);
    // From here on, choosing a product in the box fills the version and port.
    ConCfgShown = true;

    modeBox->clear();
    modeBox->addItems({QStringLiteral("IP地址"), QStringLiteral("域名"), QStringLiteral("帐号")});
    modeBox->setCurrentIndex(-1);

    // OpenedForEdit 0 connects at once with the stored settings; any other value loads the fields
    // from Server and the cloud code and waits for the user.
    if (OpenedForEdit == 0) {
        StartConnectToServer();
    } else {
        versionEdit->setText(QString::number(Server.SrvVer, 'g', 15));
        modeBox->setCurrentIndex(Server.SrvFlag);
        addressEdit->setText(Server.SrvName);
        portEdit->setText(QString::number(Server.SrvPort));
        verifyCodeEdit->setText(Server.SrvPwd);
        // With no Clt_DM1 the access code stays empty.
        accessCodeEdit->setText(Clt_DM1 ? Clt_DM1->CloudCode.get() : QString());
        FocusVersionEdit(0);
    }
}

void TFrm_Clt_ConCfg::onSoftwareChanged() {
    const int index = softwareBox->currentIndex();
    // Skips changes made while FormShow fills or clears the box, and the change to no selection.
    if (!ConCfgShown || index == -1)
        return;
    // Reads the chosen product through its stored index and overwrites the typed version and port
    // with the product's own values and hints.
    const ProductRow row = ProductList().at(size_t(softwareBox->itemData(index).toInt())).row;
    SoftId = row.productNumber;
    SoftVersion = row.version;
    versionEdit->setText(QString::number(row.version, 'g', 15));
    VersionHint = QStringLiteral("*软件版本号，如") + QString::number(row.version, 'g', 15);
    versionEdit->setToolTip(VersionHint);
    versionEdit->setPlaceholderText(VersionHint);
    ProductPort = row.defaultPort;
    portEdit->setText(QString::number(row.defaultPort));
    PortHint = QStringLiteral("*在服务器中设置，默认") + QString::number(row.defaultPort);
    portEdit->setToolTip(PortHint);
    portEdit->setPlaceholderText(PortHint);
    FocusVersionEdit(0);
}

void TFrm_Clt_ConCfg::onConnectClicked() {
    // On bad input shows the message, puts focus on the field at fault and starts no connection.
    const auto refuse = [](const QString& message, QWidget* field) {
        ShowInfoMessage(message);
        field->setFocus();
    };
    // Checks run in field order and stop at the first failure; mode, verification code and access
    // code are not checked here.
    if (!ReadVersionNumber(versionEdit->text()))
        return refuse(QStringLiteral("软件版本应为数字！"), versionEdit);
    if (addressEdit->text().isEmpty())
        return refuse(QStringLiteral("请重新输入服务器IP/域名/帐号！"), addressEdit);
    if (!ReadPortNumber(portEdit->text()))
        return refuse(QStringLiteral("端口号应为整数！"), portEdit);
    StartConnectToServer();
}

void TFrm_Clt_ConCfg::onCancelClicked() {
    done(QDialog::Rejected);
}

void TFrm_Clt_ConCfg::onCopyrightClicked() {
    ShowInfoMessage(Program.CopyrightLong);
}

void TFrm_Clt_ConCfg::onSiteLinkClicked() {
    qrx::Shell::openUrl(Program.OfficialSiteUrl);
}

void TFrm_Clt_ConCfg::StartConnectToServer() {
    // The job keeps the connector (its HTTP clients and login table) alive even when the dialog closes first.
    // Its bound: the link call, then the account set's login call.
    const auto bound = m_connector->NHP_Conn.callBound() + m_connector->NHP_CloudCfg.callBound();
    RunInBackground(m_connector.get(), {QStringLiteral("ConnectToServer"), bound},
                    [connector = m_connector] { connector->ConnectToServer(); });
}

void TFrm_Clt_ConCfg::FillServerEdits(double version, int mode, const QString& address, int port,
                                      const QString& verifyCode, const QString& accessCode) {
    // Same number formats as FormShow: the version in 'g' with 15 digits, the port as a plain
    // integer.
    versionEdit->setText(QString::number(version, 'g', 15));
    modeBox->setCurrentIndex(mode);
    addressEdit->setText(address);
    portEdit->setText(QString::number(port));
    verifyCodeEdit->setText(verifyCode);
    accessCodeEdit->setText(accessCode);
}

void TFrm_Clt_ConCfg::FocusVersionEdit(int flag) {
    // Any nonzero flag leaves focus where it is.
    if (flag != 0)
        return;
    versionEdit->setFocus();
    versionEdit->deselect();
    versionEdit->end(false);
    if (!isActiveWindow()) // the dialog's first activation selects the whole text; put the caret back after it
        QTimer::singleShot(0, versionEdit, [edit = versionEdit] {
            edit->deselect();
            edit->end(false);
        });
}

void TFrm_Clt_ConCfg::CloseAfterSuccess() {
    done(QDialog::Accepted);
}

ConnectionInputs TFrm_Clt_ConCfg::currentInputs() const {
    ConnectionInputs in;
    in.versionText = versionEdit->text();
    in.mode = modeBox->currentIndex();
    in.address = addressEdit->text();
    in.portText = portEdit->text();
    in.verifyCode = verifyCodeEdit->text();
    in.accessCode = accessCodeEdit->text();
    if (const int index = softwareBox->currentIndex(); index >= 0)
        in.product = ProductList().at(size_t(softwareBox->itemData(index).toInt())).row;
    return in;
}

void TFrm_Clt_ConCfg::done(int result) {
    // Cleared on every close, so the next dialog created gets the main form as parent.
    Server.ConCfgStandalone = false;
    QDialog::done(result);
}

void TFrm_Clt_ConCfg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring after minimising;
    // only a show made by the program runs FormShow, so a restore neither reloads the fields nor
    // starts another connection.
    if (!event->spontaneous())
        FormShow();
}

void TFrm_Clt_ConCfg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // Esc does not close this dialog
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrm_Clt_ConCfg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Enter moves on to the next field and clicks nothing; on a button it clicks that button.
        static const auto isEnter = [](int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; };
        // Rebuilt on each key press; Enter on anything not listed, the buttons included, goes to
        // the default handling.
        const std::map<QObject*, QWidget*> next{{softwareBox, versionEdit},     {versionEdit, modeBox},
                                                {modeBox, addressEdit},         {addressEdit, portEdit},
                                                {portEdit, verifyCodeEdit},     {verifyCodeEdit, accessCodeEdit},
                                                {accessCodeEdit, connectButton}};
        const auto it = next.find(watched);
        if (it != next.end() && isEnter(static_cast<QKeyEvent*>(event)->key())) {
            // Focus moves with the Tab reason, as if Tab had been pressed, and the key is
            // consumed.
            it->second->setFocus(Qt::TabFocusReason);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // Presses on the notice labels pass through so that their release can count as a click.
        if (watched == copyrightLabel || watched == siteLink)
            break;
        // Any other watched widget except edits and combo boxes starts a drag, and the press is
        // consumed.
        if (watched->isWidgetType() && !qobject_cast<QLineEdit*>(watched) && !qobject_cast<QComboBox*>(watched)) {
            startWindowDrag(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        break;
    case QEvent::MouseMove:
        // Only the fallback drag sets m_dragging; a move run by the window manager never arrives
        // here with it set.
        if (m_dragging) {
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Ending a fallback drag consumes the release, so a drag never counts as a click.
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        if (watched == copyrightLabel)
            onCopyrightClicked();
        else if (watched == siteLink)
            onSiteLinkClicked();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_ConCfg::startWindowDrag(const QPoint& globalPos) {
    // The window manager moves the borderless window; without one, the window follows the mouse itself.
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    // Example: with the window at (100, 100) and the press at (150, 120), the offset is (50, 20);
    // a mouse move to (300, 200) then puts the window at (250, 180).
    m_dragging = true;
    m_dragOffset = globalPos - pos();
}
