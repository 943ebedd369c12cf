#include "core/ui/TFrm_Clt_ConCfg.h"

#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Jobs.h"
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

constexpr int kColumnPercent[7] = {7, 18, 18, 18, 18, 18, 3};
constexpr int kRowHeight[18] = {45, 30, 20, 30, 20, 30, 20, 30, 20, 30, 20, 30, 20, 30, 30, 50, 30, 30};
constexpr int kShadowMargin = 12;

// The rectangle of a cell range of the right-hand grid.
QRect cellRect(const QSize& grid, int row, int column, int columnSpan = 1) {
    const auto columnX = [&](int c) {
        int percent = 0;
        for (int i = 0; i < c; ++i)
            percent += kColumnPercent[i];
        return int(std::lround(grid.width() * percent / 100.0));
    };
    int top = 0;
    for (int r = 0; r < row; ++r)
        top += kRowHeight[r];
    const int height = row < 18 ? kRowHeight[row] : grid.height() - top;
    return QRect(columnX(column), top, columnX(column + columnSpan) - columnX(column), height);
}

// A control of its own height, centred vertically in its cell.
void placeInCell(QWidget* w, const QRect& cell, int height) {
    w->setGeometry(cell.x(), cell.y() + (cell.height() - height) / 2, cell.width(), height);
}

// Layered windows need a compositing desktop; elsewhere the window keeps its plain rounded outline.
bool desktopComposites() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("offscreen"))
        return true;
    return platform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP");
}

QRegion roundedRegion(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 1, 1); // corner ellipses of 2 x 2
    return QRegion(path.toFillPolygon().toPolygon());
}

// The picture of the left half.
QPixmap sidePicture(const QSize& size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(24, 144, 255));
    sky.setColorAt(1, QColor(9, 61, 140));
    p.fillRect(pixmap.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.18), 150, 150);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 0.92), 120, 120);

    // A printer.
    const QPointF c(size.width() / 2.0, size.height() * 0.40);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 45, c.y() - 70, 90, 50), 4, 4);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(c.x() - 80, c.y() - 30, 160, 70), 12, 12);
    p.setBrush(QColor(24, 144, 255));
    p.drawEllipse(QPointF(c.x() + 55, c.y() - 8), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 50, c.y() + 20, 100, 55));
    p.setPen(QPen(QColor(24, 144, 255), 3));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(c.x() - 35, c.y() + 38 + i * 12), QPointF(c.x() + (i == 2 ? 10 : 35), c.y() + 38 + i * 12));

    QFont title = p.font();
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, size.height() * 0.62, size.width(), 44), Qt::AlignCenter, ProductCaption.get());
    QFont sub = p.font();
    sub.setPixelSize(14);
    sub.setBold(false);
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(0, size.height() * 0.62 + 48, size.width(), 24), Qt::AlignCenter,
               QStringLiteral("连接后台服务器，自动打印单据"));
    return pixmap;
}

// The dialog as the connection job sees it: every call runs on the user-interface thread while the job waits,
// and is skipped once the dialog is gone.
class DialogTarget final : public ConnectionTarget {
public:
    explicit DialogTarget(TFrm_Clt_ConCfg* dialog) : m_dialog(dialog) {}

    ConnectionInputs ReadInputs() override {
        std::optional<ConnectionInputs> inputs;
        onUi([&](TFrm_Clt_ConCfg& d) { inputs = d.currentInputs(); });
        if (!inputs)
            throw qrx::Error(QStringLiteral("The connection dialog was closed"));
        return *inputs;
    }
    bool FirstAutomaticAttempt() override {
        bool first = false;
        onUi([&](TFrm_Clt_ConCfg& d) { first = d.OpenedForEdit == 0 && !d.Tried; });
        return first;
    }
    void MarkTried() override {
        onUi([](TFrm_Clt_ConCfg& d) { d.Tried = true; });
    }
    void ShowConnectingOverlay(bool show) override {
        qrx::runOnUiThread([&] {
            if (m_dialog)
                ShowWaitOverlay(m_dialog->clientArea(), show, show ? ConnectingText.get() : QString());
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
    template <class Work> void onUi(const Work& work) {
        qrx::runOnUiThread([&] {
            if (m_dialog)
                work(*m_dialog);
        });
    }
    QPointer<TFrm_Clt_ConCfg> m_dialog;
};

} // namespace

TFrm_Clt_ConCfg::TFrm_Clt_ConCfg(QWidget* owner)
    : QDialog(ConCfgStandalone ? nullptr : (ApplicationMainForm() ? ApplicationMainForm() : owner)),
      m_body(new QWidget(this)), m_connector(std::make_shared<ServerConnector>(std::make_shared<DialogTarget>(this))) {
    setObjectName(QStringLiteral("TFrm_Clt_ConCfg"));
    setWindowTitle(QStringLiteral("服务器配置"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    setFont(f);

    m_body->setObjectName(QStringLiteral("ClientArea"));
    m_body->setAutoFillBackground(true);
    QPalette pal = m_body->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    m_body->setPalette(pal);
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

    Image1 = new QLabel(m_body);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 388, ClientHeight);
    Image1->setPixmap(sidePicture(Image1->size()));
    Image1->setScaledContents(true);

    LB_Ver = new QLabel(Image1);
    LB_Ver->setObjectName(QStringLiteral("LB_Ver"));
    LB_Ver->move(8, 8);
    QFont verFont(QStringLiteral("华文新魏"));
    verFont.setPixelSize(12);
    LB_Ver->setFont(verFont);
    LB_Ver->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    LB_Ver->setCursor(Qt::PointingHandCursor);

    GridPanel1 = new QWidget(m_body);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setGeometry(388, 0, ClientWidth - 388, ClientHeight);
    buildGrid();

    LB_CopyRight_S->setText(CopyrightShort);
    LB_OfficialURL->setText(OfficialSiteUrl);
    LB_CopyRight_S->adjustSize();
    LB_OfficialURL->adjustSize();
    // The two notices share the last row when both fit whole, else the rights notice moves up a row.
    const QRect notices = cellRect(GridPanel1->size(), 17, 0, 7).adjusted(6, 0, -6, 0);
    const bool fitOneRow = LB_CopyRight_S->width() + LB_OfficialURL->width() + 12 <= notices.width();
    const QRect upper = fitOneRow ? notices : cellRect(GridPanel1->size(), 16, 0, 7).adjusted(6, 0, -6, 0);
    const auto centreY = [](const QRect& row, const QWidget* w) { return row.y() + (row.height() - w->height()) / 2; };
    if (fitOneRow) {
        LB_CopyRight_S->move(notices.x(), centreY(notices, LB_CopyRight_S));
        LB_OfficialURL->move(notices.right() + 1 - LB_OfficialURL->width(), centreY(notices, LB_OfficialURL));
    } else {
        LB_CopyRight_S->move(upper.center().x() - LB_CopyRight_S->width() / 2, centreY(upper, LB_CopyRight_S));
        LB_OfficialURL->move(notices.center().x() - LB_OfficialURL->width() / 2, centreY(notices, LB_OfficialURL));
    }

    for (QWidget* w : {static_cast<QWidget*>(this), m_body, static_cast<QWidget*>(Image1), GridPanel1,
                       static_cast<QWidget*>(Image2), static_cast<QWidget*>(Label12), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label9),
                       static_cast<QWidget*>(Label13), static_cast<QWidget*>(Label3)})
        w->installEventFilter(this);
    for (QWidget* w :
         {static_cast<QWidget*>(Edit5), static_cast<QWidget*>(Edit41), static_cast<QWidget*>(ComboBox1),
          static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3),
          static_cast<QWidget*>(Edit4), static_cast<QWidget*>(LB_CopyRight_S), static_cast<QWidget*>(LB_OfficialURL)})
        w->installEventFilter(this);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::BitBtn2Click);
    connect(Edit5, &QComboBox::currentIndexChanged, this, &TFrm_Clt_ConCfg::Edit5PropertiesChange);

    VersionHint.clear();
    PortHint.clear();
    Tried = false;
    ConCfgShown = false;

    // Centred on the main form when there is one, else on the screen.
    const QWidget* anchor = ApplicationMainForm();
    const QRect area = anchor && anchor->isVisible() ? anchor->frameGeometry()
                       : screen()                    ? screen()->availableGeometry()
                                                     : QRect();
    if (area.isValid())
        move(area.center() - rect().center());
}

TFrm_Clt_ConCfg::~TFrm_Clt_ConCfg() = default;

void TFrm_Clt_ConCfg::buildGrid() {
    const QSize grid = GridPanel1->size();
    const auto label = [&](const char* name, const char* text, int row) {
        auto* l = new QLabel(QString::fromUtf8(text), GridPanel1);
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
    const auto hint = [](QLineEdit* edit, const QString& text, bool placeholder = true) {
        edit->setToolTip(text);
        if (placeholder)
            edit->setPlaceholderText(text);
    };

    Image2 = new QLabel(GridPanel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(cellRect(grid, 0, 3));
    Image2->hide();

    Label2 = label("Label2", "软件名称：", 1);
    Edit5 = input(new QComboBox(GridPanel1), "Edit5", 1);
    QFont bold = Edit5->font();
    bold.setBold(true);
    Edit5->setFont(bold);
    Edit5->setToolTip(QStringLiteral("*当前使用软件名称"));
    Edit5->setPlaceholderText(QStringLiteral("*当前使用软件名称"));

    Label1 = label("Label1", "软件版本：", 3);
    Edit41 = input(new QLineEdit(GridPanel1), "Edit41", 3);

    Label12 = label("Label12", "连接方式：", 5);
    ComboBox1 = input(new QComboBox(GridPanel1), "ComboBox1", 5);
    ComboBox1->setToolTip(QStringLiteral("*选择一种连接到服务器的方式"));

    Label5 = label("Label5", "连接地址：", 7);
    Edit1 = input(new QLineEdit(GridPanel1), "Edit1", 7);
    hint(Edit1, QStringLiteral("*服务器IP或域名或解析帐号"));

    Label9 = label("Label9", "端   口  号：", 9);
    Edit2 = input(new QLineEdit(GridPanel1), "Edit2", 9);

    // The two codes are secrets: masked, never logged.
    const QString masked = QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }");
    Label13 = label("Label13", "验   证  码：", 11);
    Edit3 = input(new QLineEdit(GridPanel1), "Edit3", 11);
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setStyleSheet(masked);
    hint(Edit3, QStringLiteral("*在服务器中设置，默认为空"));

    Label3 = label("Label3", "授   权  码：", 13);
    Edit4 = input(new QLineEdit(GridPanel1), "Edit4", 13);
    Edit4->setEchoMode(QLineEdit::Password);
    Edit4->setStyleSheet(masked);
    hint(Edit4, QStringLiteral("*在服务器中设置，默认为空"), false);

    for (QComboBox* box : {Edit5, ComboBox1})
        box->setStyleSheet(QStringLiteral("QComboBox:disabled { background: palette(base); color: palette(base); }"));

    BitBtn1 = new QPushButton(QStringLiteral("连接服务器(&O)"), GridPanel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    placeInCell(BitBtn1, cellRect(grid, 15, 1, 2), 34);
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), GridPanel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    placeInCell(BitBtn2, cellRect(grid, 15, 4, 2), 34);

    LB_CopyRight_S = new QLabel(GridPanel1);
    LB_CopyRight_S->setObjectName(QStringLiteral("LB_CopyRight_S"));
    LB_CopyRight_S->setStyleSheet(QStringLiteral("color: grey;"));
    LB_CopyRight_S->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL = new QLabel(GridPanel1);
    LB_OfficialURL->setObjectName(QStringLiteral("LB_OfficialURL"));
    LB_OfficialURL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LB_OfficialURL->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL->setToolTip(QStringLiteral("点击打开官方网站"));

    for (QWidget* w : std::initializer_list<QWidget*>{Image1, Image2, GridPanel1, Label2, Label1, Label12, Label5,
                                                      Label9, Label13, Label3, LB_CopyRight_S, LB_OfficialURL})
        w->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Edit5, Edit41);
    setTabOrder(Edit41, ComboBox1);
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

void TFrm_Clt_ConCfg::OpenModal(QWidget* owner, int openedForEdit) {
    const auto dialog = std::make_unique<TFrm_Clt_ConCfg>(owner);
    dialog->OpenedForEdit = openedForEdit;
    dialog->exec();
}

void TFrm_Clt_ConCfg::FormShow() {
    LB_Ver->setText(QLatin1Char('V') + VersionText1(AppVersion) + QStringLiteral("(Build") + QString::number(BuildNo) +
                    QStringLiteral(")[A") + QString::number(SrvActDbVer) + QStringLiteral("-S") +
                    QString::number(SrvSysDbVer) + QLatin1Char(']'));
    LB_Ver->adjustSize();

    Edit5->clear();
    const auto& products = ProductList();
    for (size_t i = 0; i < products.size(); ++i)
        Edit5->addItem(ProductItemText(products[i]), int(i));

    const qrx::IniFile ini(AppDir.get() + QStringLiteral("/config.ini"));
    SoftId = ini.readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID"), -1);
    SoftVersion = ini.readFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), -1.0);
    ProductPort = ini.readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID_Port"), -1);
    Edit5->setCurrentIndex(-1);

    if (SoftId == -1 || SoftVersion == -1.0 || ProductPort == -1) {
        VersionHint = QStringLiteral("*软件版本号");
        PortHint = QStringLiteral("*在服务器中设置");
        if (SrvPort >= 1)
            PortHint += QStringLiteral("，默认") + QString::number(SrvPort);
    } else {
        for (size_t i = 0; i < products.size(); ++i) {
            const ProductRow& row = products[i].row;
            if (row.productNumber == SoftId && row.version == SoftVersion && row.defaultPort == ProductPort) {
                Edit5->setCurrentIndex(int(i));
                break;
            }
        }
        VersionHint = QStringLiteral("*软件版本号，如") + QString::number(SoftVersion, 'g', 15);
        PortHint = QStringLiteral("*在服务器中设置，默认") + QString::number(ProductPort);
    }
    Edit41->setToolTip(VersionHint);
    Edit41->setPlaceholderText(VersionHint);
    Edit2->setToolTip(PortHint);
    Edit2->setPlaceholderText(PortHint);
    ConCfgShown = true;

    ComboBox1->clear();
    ComboBox1->addItems({QStringLiteral("IP地址"), QStringLiteral("域名"), QStringLiteral("帐号")});
    ComboBox1->setCurrentIndex(-1);

    if (OpenedForEdit == 0) {
        StartConnectToServer();
    } else {
        Edit41->setText(QString::number(SrvVer, 'g', 15));
        ComboBox1->setCurrentIndex(SrvFlag);
        Edit1->setText(SrvName);
        Edit2->setText(QString::number(SrvPort));
        Edit3->setText(SrvPwd);
        Edit4->setText(Clt_DM1 ? Clt_DM1->CloudCode.get() : QString());
        FocusVersionEdit(0);
    }
}

void TFrm_Clt_ConCfg::Edit5PropertiesChange() {
    const int index = Edit5->currentIndex();
    if (!ConCfgShown || index == -1)
        return;
    const ProductRow row = ProductList().at(size_t(Edit5->itemData(index).toInt())).row;
    SoftId = row.productNumber;
    SoftVersion = row.version;
    Edit41->setText(QString::number(row.version, 'g', 15));
    VersionHint = QStringLiteral("*软件版本号，如") + QString::number(row.version, 'g', 15);
    Edit41->setToolTip(VersionHint);
    Edit41->setPlaceholderText(VersionHint);
    ProductPort = row.defaultPort;
    Edit2->setText(QString::number(row.defaultPort));
    PortHint = QStringLiteral("*在服务器中设置，默认") + QString::number(row.defaultPort);
    Edit2->setToolTip(PortHint);
    Edit2->setPlaceholderText(PortHint);
    FocusVersionEdit(0);
}

void TFrm_Clt_ConCfg::BitBtn1Click() {
    const auto refuse = [](const QString& message, QWidget* field) {
        ShowInfoMessage(message);
        field->setFocus();
    };
    if (!ReadVersionNumber(Edit41->text()))
        return refuse(QStringLiteral("软件版本应为数字！"), Edit41);
    if (Edit1->text().isEmpty())
        return refuse(QStringLiteral("请重新输入服务器IP/域名/帐号！"), Edit1);
    if (!ReadPortNumber(Edit2->text()))
        return refuse(QStringLiteral("端口号应为整数！"), Edit2);
    StartConnectToServer();
}

void TFrm_Clt_ConCfg::BitBtn2Click() {
    done(QDialog::Rejected);
}

void TFrm_Clt_ConCfg::LB_CopyRight_SClick() {
    ShowInfoMessage(CopyrightLong);
}

void TFrm_Clt_ConCfg::LB_OfficialURLClick() {
    qrx::Shell::openUrl(OfficialSiteUrl);
}

void TFrm_Clt_ConCfg::ConnectToServer() {
    m_connector->ConnectToServer();
}

void TFrm_Clt_ConCfg::StartConnectToServer() {
    // The job keeps the connector (its HTTP clients and login table) alive even when the dialog closes first.
    // Its bound: the link call, then the account set's login call.
    const auto bound = m_connector->NHP_Conn.callBound() + m_connector->NHP_CloudCfg.callBound();
    qrx::JobHost::instance().start(m_connector.get(), {QStringLiteral("ConnectToServer"), bound},
                                   [connector = m_connector] { connector->ConnectToServer(); });
}

void TFrm_Clt_ConCfg::FillServerEdits(double version, int mode, const QString& address, int port,
                                      const QString& verifyCode, const QString& accessCode) {
    Edit41->setText(QString::number(version, 'g', 15));
    ComboBox1->setCurrentIndex(mode);
    Edit1->setText(address);
    Edit2->setText(QString::number(port));
    Edit3->setText(verifyCode);
    Edit4->setText(accessCode);
}

void TFrm_Clt_ConCfg::FocusVersionEdit(int flag) {
    if (flag != 0)
        return;
    Edit41->setFocus();
    Edit41->deselect();
    Edit41->end(false);
    if (!isActiveWindow()) // the dialog's first activation selects the whole text; put the caret back after it
        QTimer::singleShot(0, Edit41, [edit = Edit41] {
            edit->deselect();
            edit->end(false);
        });
}

void TFrm_Clt_ConCfg::CloseAfterSuccess() {
    done(QDialog::Accepted);
}

ConnectionInputs TFrm_Clt_ConCfg::currentInputs() const {
    ConnectionInputs in;
    in.versionText = Edit41->text();
    in.mode = ComboBox1->currentIndex();
    in.address = Edit1->text();
    in.portText = Edit2->text();
    in.verifyCode = Edit3->text();
    in.accessCode = Edit4->text();
    if (const int index = Edit5->currentIndex(); index >= 0)
        in.product = ProductList().at(size_t(Edit5->itemData(index).toInt())).row;
    return in;
}

void TFrm_Clt_ConCfg::done(int result) {
    ConCfgStandalone = false;
    QDialog::done(result);
}

void TFrm_Clt_ConCfg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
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
        const std::map<QObject*, QWidget*> next{{Edit5, Edit41}, {Edit41, ComboBox1}, {ComboBox1, Edit1},
                                                {Edit1, Edit2},  {Edit2, Edit3},      {Edit3, Edit4},
                                                {Edit4, BitBtn1}};
        const auto it = next.find(watched);
        if (it != next.end() && isEnter(static_cast<QKeyEvent*>(event)->key())) {
            it->second->setFocus(Qt::TabFocusReason);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        if (watched == LB_CopyRight_S || watched == LB_OfficialURL)
            break;
        if (watched->isWidgetType() && !qobject_cast<QLineEdit*>(watched) && !qobject_cast<QComboBox*>(watched)) {
            startWindowDrag(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragging) {
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        if (watched == LB_CopyRight_S)
            LB_CopyRight_SClick();
        else if (watched == LB_OfficialURL)
            LB_OfficialURLClick();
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
    m_dragging = true;
    m_dragOffset = globalPos - pos();
}
