#include "LoopbackServer.h"
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "platform/Base64.h"
#include "server/FdJsonWriter.h"
#include "setup/GridView.h"
#include "setup/StyleReport.h"
#include "setup/TFrm_PR_PrintCfgList.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

using qrx::test::LoopbackServer;
using qrx::test::RecordingMessages;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

class StyleListTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        Pools.PoolConCfg = QStringLiteral("styles_Pool_Clt_ConCfg_1.3");
        Pools.PoolGridCfg = QStringLiteral("styles_Pool_Clt_GridCfg_1.3");
        Pools.PoolPrintCfg = QStringLiteral("styles_Pool_Clt_PrintCfg_1.3");
        Server.SrvBaseUrl = server.url("/QRXSrv/1.3/TServerMethods1/");
        server.setHandler([](const LoopbackServer::Request&) {
            qrx::MemTable t;
            t.open({{QStringLiteral("名称"), qrx::FieldType::String}}, {{QStringLiteral("样品")}});
            return LoopbackServer::Answer{200, R"({"result":[{"datacontent":")" +
                                                   qrx::EncodeBase64(qrx::WriteFdJson(t, QStringLiteral("t"))) +
                                                   R"("}]})"};
        });
        const QString source = qEnvironmentVariable("QRX_SOURCE_DIR");
        QFile demo(source + QStringLiteral("/data/demo/templates/sales_a4.fr3"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly)) << "demo template missing";
        const QByteArray bytes = demo.readAll();
        for (const char* name : {"a.fr3", "b.fr3", "c.fr3"})
            folder.write(QStringLiteral("Print/") + QLatin1String(name), bytes);
        dm = std::make_unique<TClt_DM1>();
        Clt_DM1 = dm.get();
        Current.CurBillId = -1; // as the service loop leaves it
    }
    void TearDown() override {
        list.reset();
        Clt_DM1 = nullptr;
    }

    void style(int id, const QString& file, int qty = 2, int curno = 0) {
        folder.sql(QStringLiteral("cltprintcfg.db"),
                   QStringLiteral("insert into printcfg (RecID,stylename,MydefineName,PrintFile,flag1,flag2,qty,curno) "
                                  "values (%1,'样式%1','抬头%1','%2',0,0,%3,%4)")
                       .arg(id)
                       .arg(file)
                       .arg(qty)
                       .arg(curno));
    }
    QList<int> storedIds() const {
        qrx::SqliteQuery q(dm->Con_Print);
        q.setSql(QStringLiteral("select RecID from printcfg order by RecID"));
        q.open();
        QList<int> ids;
        for (const auto& row : q.result().rows())
            ids << row[0].toInt();
        return ids;
    }
    TFrm_PR_PrintCfgList& open() {
        list = std::make_unique<TFrm_PR_PrintCfgList>(*dm);
        list->setOutput({.preview = [this](const qrx::report::PreparedReport& r) { previews << int(r.pages.size()); },
                         .print =
                             [this](const qrx::report::PreparedReport& r, int copies) {
                                 prints << int(r.pages.size());
                                 printCopies << copies;
                                 return ReportOutput::PrintedJob{};
                             },
                         .design =
                             [this](const QString& path) {
                                 designed << path;
                                 return designOpens;
                             }});
        list->show();
        return *list;
    }
    // The data-set indexes of the print-data requests after the first `from` requests.
    QList<int> printDataIndexes(size_t from = 0) const {
        QList<int> out;
        const auto all = server.requests();
        for (size_t i = from; i < all.size(); ++i) {
            const auto& r = all[i];
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(o.value(QStringLiteral("tbid")).toInt(-1), 0);
            EXPECT_EQ(o.value(QStringLiteral("condition")).toString(QStringLiteral("?")), QString());
            out << o.value(QStringLiteral("flag2")).toInt();
        }
        return out;
    }

    TestFolder folder;
    LoopbackServer server;
    RecordingMessages messages;
    std::unique_ptr<TClt_DM1> dm;
    std::unique_ptr<TFrm_PR_PrintCfgList> list;
    QList<int> previews, prints, printCopies;
    QStringList designed;
    bool designOpens = true;
};

TEST_F(StyleListTest, EmptyTableButtonsDoNothing) {
    auto& dialog = open();
    EXPECT_EQ(dialog.styleGrid->model()->rowCount(), 0);
    EXPECT_EQ(dialog.currentRow(), -1);
    messages.answer = true;
    for (QPushButton* b : {dialog.editButton, dialog.previewButton, dialog.deleteButton})
        b->click();
    EXPECT_TRUE(messages.infos.isEmpty());
    EXPECT_TRUE(messages.questions.isEmpty());
    EXPECT_TRUE(previews.isEmpty() && prints.isEmpty() && designed.isEmpty());
}

TEST_F(StyleListTest, RowsWithoutAUsableTemplateAreRefused) {
    struct Case {
        QString printFile;
        QString editText;
        QString previewText;
    };
    const std::vector<Case> cases{
        {QString(), QStringLiteral("请选择您要编辑的样式！"), QStringLiteral("请选择您要预览的样式！")},
        {QStringLiteral("gone.fr3"), QStringLiteral("报表文件不存在或丢失！"),
         QStringLiteral("样式文件不存在或丢失！")},
        {QStringLiteral("../cltconcfg.db"), QStringLiteral("报表文件不存在或丢失！"),
         QStringLiteral("样式文件不存在或丢失！")},
    };
    int id = 1;
    for (const Case& c : cases) {
        folder.sql(QStringLiteral("cltprintcfg.db"), QStringLiteral("delete from printcfg"));
        style(id++, c.printFile);
        messages.infos.clear();
        auto& dialog = open();
        dialog.editButton->click();
        dialog.previewButton->click();
        EXPECT_EQ(messages.infos, QStringList({c.editText, c.previewText})) << c.printFile.toStdString();
    }
    EXPECT_TRUE(previews.isEmpty() && prints.isEmpty() && designed.isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(StyleListTest, DeleteRemovesRowAndTemplateOnlyOnYes) {
    struct Case {
        const char* name;
        QString printFile;
        bool answer;
        bool rowGone;
        bool fileGone;
    };
    const std::vector<Case> cases{
        {"answered no", QStringLiteral("a.fr3"), false, false, false},
        {"answered yes", QStringLiteral("a.fr3"), true, true, true},
        {"template already missing", QStringLiteral("gone.fr3"), true, true, true},
        {"name leading out of the folder", QStringLiteral("../cltgridcfg.db"), true, true, false},
    };
    for (const Case& c : cases) {
        folder.sql(QStringLiteral("cltprintcfg.db"), QStringLiteral("delete from printcfg"));
        style(1, c.printFile);
        style(2, QStringLiteral("b.fr3"));
        messages.answer = c.answer;
        messages.questions.clear();
        auto& dialog = open();
        dialog.setCurrentRow(0);
        dialog.deleteButton->click();
        EXPECT_EQ(messages.questions, QStringList{QStringLiteral("是否确定删除？")}) << c.name;
        EXPECT_EQ(storedIds(), c.rowGone ? QList<int>{2} : QList<int>({1, 2})) << c.name;
        EXPECT_EQ(dialog.styleGrid->model()->rowCount(), c.rowGone ? 1 : 2) << c.name;
        const QString path = c.printFile.startsWith(QLatin1String(".."))
                                 ? folder.file(c.printFile.mid(3))
                                 : folder.file(QStringLiteral("Print/") + c.printFile);
        EXPECT_EQ(!QFileInfo::exists(path), c.fileGone) << c.name;
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Print/b.fr3")))) << c.name;
        folder.write(QStringLiteral("Print/a.fr3"), "restored");
    }
}

TEST_F(StyleListTest, FocusedRowIsTheOneActedOn) {
    style(1, QStringLiteral("a.fr3"), 2, 1);
    style(2, QStringLiteral("b.fr3"), 2, 2);
    style(3, QStringLiteral("c.fr3"), 2, 3);
    auto& dialog = open();
    dialog.styleGrid->toggleRowSelected(2); // ticked in the row indicator, besides row 0 selected on show
    dialog.styleGrid->selectionModel()->setCurrentIndex(dialog.styleModel->index(1, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(dialog.styleGrid->selectedRowIndexes(), QList<int>({0, 2}));
    ASSERT_EQ(dialog.styleGrid->focusedRow(), 1);
    dialog.editButton->click();
    EXPECT_EQ(designed, QStringList{folder.file(QStringLiteral("Print/b.fr3"))});
    messages.answer = true;
    dialog.deleteButton->click();
    EXPECT_EQ(storedIds(), QList<int>({1, 3}));
}

TEST_F(StyleListTest, DataSetsFetchedFollowQty) {
    struct Case {
        int qty;
        QList<int> indexes;
    };
    const std::vector<Case> cases{
        {-1, {0}},
        {0, {0}},
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 1, 2}},
        {4, {0, 1, 2, 3}},
        {5, {0, 1, 2, 3, 4}},
        {7, {0, 1, 2, 3, 4}},
    };
    Current.PreviewInsteadOfPrint = true;
    for (const Case& c : cases) {
        folder.sql(QStringLiteral("cltprintcfg.db"), QStringLiteral("delete from printcfg"));
        style(9, QStringLiteral("a.fr3"), c.qty);
        const size_t before = server.requests().size();
        Current.CurBillId = -1;
        OpenStyleReport(*dm, {.preview = [](const qrx::report::PreparedReport&) {}}, 0, QString(), 9);
        EXPECT_EQ(printDataIndexes(before), c.indexes) << "qty " << c.qty;
        EXPECT_EQ(Current.CurBillId, 0);
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(dm->PrintTable(i)->active(), i <= c.indexes.size()) << "qty " << c.qty << " table " << i;
    }
}

TEST_F(StyleListTest, DesignHandsTheTemplateToAnEditor) {
    style(1, QStringLiteral("a.fr3"));
    auto& dialog = open();
    dialog.editButton->click();
    EXPECT_EQ(designed, QStringList{folder.file(QStringLiteral("Print/a.fr3"))});
    EXPECT_EQ(Current.CurBillId, 0);
    EXPECT_TRUE(messages.infos.isEmpty());
    designOpens = false; // no program on this desktop opens the file
    dialog.editButton->click();
    ASSERT_EQ(messages.infos.size(), 1);
    EXPECT_TRUE(messages.infos[0].endsWith(folder.file(QStringLiteral("Print/a.fr3"))));
    EXPECT_TRUE(previews.isEmpty() && prints.isEmpty());
}

TEST_F(StyleListTest, SampleIsPreviewedOrPrintedAtOnceWithTheServerData) {
    ServerProcess reference;
    ASSERT_TRUE(reference.start()) << reference.error().toStdString();
    Server.SrvBaseUrl = reference.methodUrl(QString(), QStringLiteral("1.3"));
    Current.CurAccountId = 1;
    style(1, QStringLiteral("a.fr3"));
    auto& dialog = open();

    Current.PreviewInsteadOfPrint = true;
    dialog.previewButton->click();
    ASSERT_EQ(previews.size(), 1);
    EXPECT_GE(previews[0], 1);
    EXPECT_TRUE(prints.isEmpty());
    EXPECT_EQ(dm->FDM_Print1.recordCount(), 1);
    EXPECT_GE(dm->FDM_Print2.recordCount(), 1);

    // A station set to print: no dialog, printed at once with the template's own copies.
    Current.PreviewInsteadOfPrint = false;
    Current.CurBillId = -1;
    QByteArray twoCopies = folder.read(QStringLiteral("Print/a.fr3"));
    twoCopies.replace("<TfrxReport ", R"(<TfrxReport PrintOptions.Copies="2" )");
    folder.write(QStringLiteral("Print/a.fr3"), twoCopies);
    dialog.previewButton->click();
    EXPECT_EQ(previews.size(), 1);
    ASSERT_EQ(prints.size(), 1);
    EXPECT_GE(prints[0], 1);
    EXPECT_EQ(printCopies, QList<int>{2});
    EXPECT_EQ(Current.CurBillId, 0);
    EXPECT_TRUE(messages.infos.isEmpty());
}

TEST_F(StyleListTest, SizeAndEsc) {
    auto& dialog = open();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dialog.width(), std::max(area.width() / 4 * 3, TFrm_PR_PrintCfgList::MinWidth));
    EXPECT_EQ(dialog.height(), std::max(area.height() / 4 * 3, TFrm_PR_PrintCfgList::MinHeight));
    dialog.resize(600, 300);
    EXPECT_EQ(dialog.width(), TFrm_PR_PrintCfgList::MinWidth);
    EXPECT_EQ(dialog.height(), TFrm_PR_PrintCfgList::MinHeight);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(StyleListTest, SizedThenCentredOnTheMainWindowInsideTheWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint nearCorner = area.topLeft() + QPoint(120, 90);
    for (const QPoint& place : {area.center(), nearCorner}) {
        QWidget owner;
        owner.resize(200, 150);
        owner.move(place - owner.rect().center());
        owner.show();
        const QPoint ownerCentre = owner.frameGeometry().center();
        TFrm_PR_PrintCfgList dialog(*dm, &owner);
        dialog.show();
        const QRect placed = dialog.frameGeometry();
        // Centred on the owner wherever the work area leaves room, else against its edge.
        for (const auto& [start, length, centre, areaStart, areaLength] :
             {std::tuple{placed.left(), placed.width(), ownerCentre.x(), area.left(), area.width()},
              std::tuple{placed.top(), placed.height(), ownerCentre.y(), area.top(), area.height()}}) {
            const int centred = centre - length / 2;
            const int expected = std::clamp(centred, areaStart, std::max(areaStart, areaStart + areaLength - length));
            EXPECT_NEAR(start, expected, 1) << "owner centre " << centre << ", length " << length;
        }
    }
}

} // namespace
