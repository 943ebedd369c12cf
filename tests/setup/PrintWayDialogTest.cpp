/*
 * Drives the print-channel list window and its editor against a reference server process and a
 * temporary local configuration database. The fixture starts the test program, points the server
 * URL at the process and seeds two bindings in different account sets. It sets the key counter to
 * 2, so the next add gets key 3. Each test opens the list, then waits until JobHost reports no
 * running jobs for that window before it checks anything. It acts through the window's slots,
 * actions, widgets and keys. RecordingMessages captures info and question boxes, and WhenModal
 * handles modal windows as they open. TearDown waits for the list's jobs to end before deleting
 * it.
 */
#include "PrintWayTestProgram.h"
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "WidgetProbes.h"
#include "core/ui/TFrm_Clt_ShowBillInfo.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Http.h"
#include "platform/Jobs.h"
#include "platform/Sqlite.h"
#include "setup/GridSaveDialog.h"
#include "setup/PrintWayDialogs.h"
#include "setup/TFrm_AA_PrintWayEdit1.h"
#include "setup/TFrm_AA_PrintWayList.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using qrx::test::RecordingMessages;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;
using qrx::test::WaitUntil;
using qrx::test::WhenModal;

namespace {

// The channel list over the reference server (account sets 1 "演示账套一" with the enabled channels 1 "前台打印"
// and 2 "仓库打印" and the disabled 4; account set 2 with channel 3 "收银小票").
class PrintWayDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = StartConnectionTestProgram(folder);
        // Without the server nothing can load, so the test stops here and prints the server's
        // error.
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        Server.SrvBaseUrl = server.baseUrl() + QStringLiteral("/QRXSrv/5.0/TServerMethods1/");
        bind(1, 1, 1, "前台打印");
        bind(2, 2, 3, "收银小票");
        // The counter equals the highest seeded key, and the store hands out counter+1, so an add
        // in these tests gets printwaycfgid 3.
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('printwaycfg',2)"));
    }
    void TearDown() override {
        if (list) {
            // This is an EXPECT, not an ASSERT, so the window is still deleted when the wait times
            // out; a list already destroyed leaves the QPointer null and is skipped.
            EXPECT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
            delete list.data();
        }
    }

    // The account name comes from actId alone, so only ids 1 and 2 match the reference server's
    // names. The values are spliced into the SQL unquoted, so a name passed here must not contain
    // a single quote.
    void bind(int cfgId, int actId, int channelId, const char* channel) const {
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into printwaycfg(printwaycfgid,actid,actname,printwayid,printwayname)"
                                  "values(%1,%2,'%3',%4,'%5')")
                       .arg(cfgId)
                       .arg(actId)
                       .arg(actId == 1 ? QStringLiteral("演示账套一") : QStringLiteral("演示账套二"))
                       .arg(channelId)
                       .arg(QString::fromUtf8(channel)));
    }
    // Ordered by key, so rows()[2] is the third binding by key.
    static qrx::MemTable stored() {
        return qrx::test::SelectLocal(QStringLiteral("select * from printwaycfg order by printwaycfgid"));
    }
    // The channel names of the grid, top down.
    QStringList gridChannels() const {
        QStringList names;
        // Column 1 of the model holds the channel name and column 0 the account-set name.
        for (int r = 0; r < list->channelModel->rowCount(); ++r)
            names << list->channelModel->displayText(r, 1);
        return names;
    }
    void showList() {
        list = new TFrm_AA_PrintWayList();
        list->show();
        // An ASSERT inside a void helper marks the test failed but only returns from the helper;
        // the caller carries on.
        ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    }
    void idle(QPointer<TFrm_AA_PrintWayEdit1> editor) {
        // An editor that no longer exists counts as idle, so the wait also ends when saving closes
        // the window.
        ASSERT_TRUE(WaitUntil([&] { return !editor || qrx::JobHost::instance().running(editor.data()) == 0; }));
    }
    // Account-set nodes are the children of the one top-level "全部" node, in the order the server
    // sent them.
    QTreeWidgetItem* accountNode(int i) const { return list->accountTree->topLevelItem(0)->child(i); }
    // The fields are set before show(), and the wait afterwards lets the editor's loading jobs end
    // before a test reads its boxes. The tests pass EditFlag 0 with an account set to add, and 1
    // to edit the list's current row.
    TFrm_AA_PrintWayEdit1* openEditor(int editFlag, int actId = 0, const QString& actName = {}) {
        auto* editor = new TFrm_AA_PrintWayEdit1(list);
        editor->EditFlag = editFlag;
        editor->ActId = actId;
        editor->ActName = actName;
        editor->ListGridView = list->channelGrid;
        editor->show();
        idle(editor);
        return editor;
    }
    // The reply is not checked; the admin paths only switch the reference server's behaviour.
    void serverCall(const char* admin) {
        qrx::Http http;
        http.post(server.baseUrl() + QString::fromLatin1(admin), "{}");
    }

    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
    ServerProcess server;
    RecordingMessages messages{true};
    // A QPointer, so a window destroyed elsewhere reads as null instead of dangling; TearDown and
    // the closing test rely on this.
    QPointer<TFrm_AA_PrintWayList> list;
};

} // namespace

TEST_F(PrintWayDialogTest, TreeOfAccountSetsAndTheBindingsOfTheChosenNode) {
    // A second binding for account set 1 gives the grid three rows and lets a node filter narrow
    // it to two.
    bind(3, 1, 2, "仓库打印");
    showList();
    EXPECT_EQ(list->windowTitle(), QStringLiteral("打印通道配置"));
    QTreeWidgetItem* root = list->accountTree->topLevelItem(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), QStringLiteral("全部"));
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(accountNode(0)->text(0), QStringLiteral("演示账套一"));
    EXPECT_EQ(accountNode(1)->text(0), QStringLiteral("演示账套二"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(list->AccountIds, (std::vector<int>{1, 2}));
    EXPECT_FALSE(list->treeSpinner->isVisible());

    // Every binding, by account set and channel; only the first row is selected after a load.
    EXPECT_EQ(gridChannels(),
              QStringList({QStringLiteral("前台打印"), QStringLiteral("仓库打印"), QStringLiteral("收银小票")}));
    // The grid is ordered by actid, then printwayid: 前台打印 (1,1), 仓库打印 (1,2), 收银小票 (2,3).
    EXPECT_EQ(list->channelGrid->selectedRowIndexes(), QList<int>{0});
    EXPECT_EQ(list->channelGrid->focusedRow(), 0);

    // ...so an export at this moment writes that row alone.
    struct OneName final : GridSaveDialog {
        QString name;
        std::optional<Choice> choose(QWidget*, const QString&, const QStringList&, const QString&) override {
            return Choice{name, 3};
        }
    } saveDialog;
    QTemporaryDir dir;
    saveDialog.name = dir.filePath(QStringLiteral("list.txt"));
    InstallGridSaveDialog(&saveDialog);
    list->onExportTriggered();
    // Uninstalled at once, because saveDialog is a local object that ends with this test.
    InstallGridSaveDialog(nullptr);
    QFile exported(saveDialog.name);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // The expected file is a UTF-8 byte-order mark, the header row, then only the one selected
    // row, with CRLF line ends.
    EXPECT_EQ(exported.readAll(),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("账套,打印通道\r\n演示账套一,前台打印\r\n").toUtf8());

    // A refresh shows the rows in load order again.
    list->channelGrid->sortByColumn(1, Qt::DescendingOrder);
    // A descending sort on the channel column puts 收银小票 first, so the refresh below can be seen to
    // restore load order.
    ASSERT_EQ(gridChannels().first(), QStringLiteral("收银小票"));
    list->onRefreshTriggered();
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    EXPECT_EQ(gridChannels().first(), QStringLiteral("前台打印"));

    // A node chosen with the keyboard applies at the next refresh, without the mouse's "1=1".
    list->accountTree->setCurrentItem(accountNode(1));
    list->refreshAction->trigger();
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    EXPECT_EQ(gridChannels(), QStringList{QStringLiteral("收银小票")});
    EXPECT_EQ(list->ListCondition, QString());

    list->accountTree->setCurrentItem(accountNode(0));
    // The click path sets ListCondition to "1=1" and reloads only account set 1, ordered by
    // channel id.
    Q_EMIT list->accountTree->itemClicked(accountNode(0), 0);
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    EXPECT_EQ(gridChannels(), QStringList({QStringLiteral("前台打印"), QStringLiteral("仓库打印")}));
    EXPECT_EQ(list->ListCondition, QStringLiteral("1=1"));
}

TEST_F(PrintWayDialogTest, AddNeedsAnAccountSetAndEditNeedsARow) {
    showList();
    // After showList no account-set node is current, so Add shows only the info message.
    list->onAddClicked();
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("请选择账套！")});

    // With the table emptied and reloaded, the grid has no row for Edit, double-click or Delete to
    // act on.
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("delete from printwaycfg"));
    list->onRefreshTriggered();
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    ASSERT_EQ(list->channelModel->rowCount(), 0);
    QStringList opened;
    // Any modal window that opens is recorded and closed, so a stray dialog shows up in `opened`
    // instead of blocking the test.
    const auto watcher = WhenModal([&](QWidget* modal) {
        opened << modal->objectName();
        modal->close();
        return false;
    });
    list->onEditClicked();
    list->onRowDoubleClicked();
    list->onDeleteClicked();
    // None of them starts work or leaves a window open; a job it started would have to end first.
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(messages.questions, QStringList());
}

TEST_F(PrintWayDialogTest, AddingBindingsWithTheEditor) {
    showList();
    // The node for account set 1 is made current, matching the account set handed to the editor.
    list->accountTree->setCurrentItem(accountNode(0));
    QPointer<TFrm_AA_PrintWayEdit1> editor = openEditor(0, 1, QStringLiteral("演示账套一"));
    ASSERT_EQ(editor->channelBox->count(), 2); // the enabled channels, by name
    EXPECT_EQ(editor->channelBox->itemText(0), QStringLiteral("仓库打印"));
    // Each item carries its channel id as data. Disabled channel 4 is absent, and the names sort
    // 仓库打印 before 前台打印.
    EXPECT_EQ(editor->channelBox->itemData(0).toLongLong(), 2);
    EXPECT_EQ(editor->channelBox->itemText(1), QStringLiteral("前台打印"));
    EXPECT_EQ(editor->channelBox->currentIndex(), 0);
    // Opening the editor for account set 1 also sets the program-wide current account id.
    EXPECT_EQ(Current.CurAccountId.load(), 1);

    // Enter moves on to the save button without saving.
    QTest::keyClick(editor->channelBox, Qt::Key_Return);
    EXPECT_EQ(editor->focusWidget(), editor->saveAndAddButton);
    EXPECT_EQ(qrx::JobHost::instance().running(editor.data()), 0);
    EXPECT_EQ(stored().recordCount(), 2);

    // Save-and-add stores key 3 from counter 2 and appends the row to the list grid. The editor
    // stays open with the box back at index 0 and FDM_Edit1 emptied for the next entry.
    editor->saveAndAddButton->click(); // 保存新增
    idle(editor);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    const qrx::MemTable rows = stored();
    ASSERT_EQ(rows.recordCount(), 3);
    const qrx::MemTable::Row& added = rows.rows()[2];
    EXPECT_EQ(added[size_t(rows.fieldIndex(QStringLiteral("printwaycfgid")))].toInt(), 3);
    EXPECT_EQ(added[size_t(rows.fieldIndex(QStringLiteral("printwayname")))].toString(), QStringLiteral("仓库打印"));
    EXPECT_EQ(added[size_t(rows.fieldIndex(QStringLiteral("actname")))].toString(), QStringLiteral("演示账套一"));
    EXPECT_EQ(gridChannels().last(), QStringLiteral("仓库打印"));
    EXPECT_EQ(list->channelModel->rowCount(), 3);
    EXPECT_EQ(editor->channelBox->currentIndex(), 0);
    EXPECT_EQ(editor->FDM_Edit1.recordCount(), 0);

    // Index 0 is 仓库打印 again, now bound to account set 1, so the store refuses it and neither the
    // table nor the grid changes.
    editor->saveAndAddButton->click(); // the same channel again
    idle(editor);
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("打印通道重复！")});
    EXPECT_EQ(stored().recordCount(), 3);
    EXPECT_EQ(list->channelModel->rowCount(), 3);

    // Key 1 already binds 前台打印 to account set 1, so save-and-close also refuses and the editor
    // stays open with a second info.
    editor->channelBox->setCurrentIndex(1); // 前台打印 is bound already as well
    editor->saveAndCloseButton->click();
    idle(editor);
    EXPECT_EQ(messages.infos.size(), 2);
    EXPECT_TRUE(editor->isVisible());
    // Deleted here because a refused save leaves the window open.
    delete editor.data();
}

TEST_F(PrintWayDialogTest, ChangingTheChannelOfABinding) {
    // A binding to disabled channel 4, which the editor's box does not list. Sorted by actid and
    // printwayid, it becomes grid row 1, between 前台打印 and 收银小票.
    bind(5, 1, 4, "旧打印机（停用）");
    showList();
    const struct {
        const char* what;
        int row;      // list row to edit
        int choose;   // box index to choose, -1: leave the box as loaded
        int expected; // box index after loading
        const char* message;
        bool closes;
        const char* channelAfter; // the row's channel in the table and in the grid afterwards
    } cases[] = {
        {"channel unchanged", 0, -1, 1, "", true, "前台打印"},
        {"channel changed", 0, 0, 1, "", true, "仓库打印"},
        {"stored channel no longer offered", 1, -1, -1, "打印通道不能为空，请重新选择！", false, "旧打印机（停用）"},
    };
    // The cases run in order on one window. The second case changes row 0 for good, which the
    // table check after the loop confirms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.infos.clear();
        list->channelGrid->selectOnlyRow(c.row);
        list->channelModel->setCurrentRow(c.row);
        QPointer<TFrm_AA_PrintWayEdit1> editor = openEditor(1);
        // Row 0's 前台打印 sits at box index 1 behind 仓库打印, and row 1's stored channel 4 is not
        // offered, so the box loads at -1.
        EXPECT_EQ(editor->channelBox->currentIndex(), c.expected);
        if (c.choose >= 0)
            editor->channelBox->setCurrentIndex(c.choose);
        editor->saveAndCloseButton->click(); // 保存退出
        idle(editor);
        // An empty message in the table means no info box is expected.
        EXPECT_EQ(messages.infos, c.message[0] ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_EQ(editor->isVisible(), !c.closes);
        EXPECT_EQ(list->channelModel->displayText(c.row, 1), QString::fromUtf8(c.channelAfter));
        EXPECT_EQ(list->channelModel->displayText(c.row, 0), QStringLiteral("演示账套一"));
        delete editor.data();
    }
    // Key 1 ends on channel 2 from the "channel changed" case; the refused third case left key 5
    // alone.
    const qrx::MemTable rows = stored();
    EXPECT_EQ(rows.rows()[0][size_t(rows.fieldIndex(QStringLiteral("printwayid")))].toInt(), 2);
    EXPECT_EQ(rows.rows()[0][size_t(rows.fieldIndex(QStringLiteral("printwayname")))].toString(),
              QStringLiteral("仓库打印"));
}

TEST_F(PrintWayDialogTest, DeletingTheSelectedBindingsRowByRow) {
    bind(3, 1, 2, "仓库打印");
    // The trigger aborts only the delete of key 3, so one row of the selection fails while the
    // others go.
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("create trigger keep3 before delete on printwaycfg when old.printwaycfgid=3 "
                              "begin select raise(abort, 'kept'); end"));
    showList();
    ASSERT_EQ(gridChannels(),
              QStringList({QStringLiteral("前台打印"), QStringLiteral("仓库打印"), QStringLiteral("收银小票")}));

    // With the question answered no, no delete job starts.
    messages.answer = false;
    list->channelGrid->selectAll();
    list->onDeleteClicked();
    EXPECT_EQ(messages.questions, QStringList{QStringLiteral("是否确定删除？")});
    EXPECT_EQ(qrx::JobHost::instance().running(list.data()), 0);

    messages.answer = true;
    QString failures;
    // Only the failure report box is handled; its text is taken before it closes.
    const auto watcher = WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<TFrm_Clt_ShowBillInfo*>(modal);
        if (!box)
            return false;
        failures = box->memo()->toPlainText();
        box->close();
        return true;
    });
    list->onDeleteClicked();
    ASSERT_TRUE(WaitUntil([&] { return qrx::JobHost::instance().running(list.data()) == 0; }));
    // The failed row is named by its 1-based position in the grid: key 3, 仓库打印, is the second row.
    EXPECT_EQ(failures, QStringLiteral("序号2：删除失败！\n"));
    EXPECT_EQ(gridChannels(), QStringList{QStringLiteral("仓库打印")});
    EXPECT_EQ(stored().recordCount(), 1);
    // The failure goes to the error log with the same code that DeleteChannelRow uses on its own.
    EXPECT_TRUE(qrx::test::ErrorLogText(folder).contains(QStringLiteral("[A_10003] [0_-1_0] ")));
}

TEST_F(PrintWayDialogTest, ClosedWhileItsJobsWaitForTheServer) {
    // From here on the server does not answer, so the list's account-set load keeps waiting.
    serverCall("/admin/stop-answering");
    const auto watcher = WhenModal([&](QWidget* modal) {
        // Esc once the list's own load is done: keys do not reach a window under its wait overlay.
        if (auto* shown = qobject_cast<TFrm_AA_PrintWayList*>(modal); shown && !WaitOverlayBox) {
            list = shown;
            QTest::keyClick(shown, Qt::Key_Escape);
            return true;
        }
        return false;
    });
    // The list is caught as a modal window and closed with Esc, so this call returns while the
    // account job is still waiting for the server.
    OpenPrintWayList(nullptr);
    ASSERT_TRUE(list); // kept while the account job waits
    EXPECT_FALSE(list->isVisible());
    EXPECT_GT(qrx::JobHost::instance().running(list.data()), 0);
    serverCall("/admin/resume-answering");
    // Once answers resume, the waiting job ends and the window is destroyed, which nulls the
    // QPointer.
    EXPECT_TRUE(WaitUntil([&] { return list.isNull(); }));
}

TEST_F(PrintWayDialogTest, TreeIndicatorCanBeSeenWhileTheAccountSetsLoad) {
    showList();
    const QRect area = list->treeSpinner->geometry();
    const QImage idle = list->accountTree->grab(area).toImage();
    list->SetTreeIndicator(true);
    const QImage busy = list->accountTree->grab(area).toImage();
    list->SetTreeIndicator(false);
    // At least a tenth of the indicator area must change. For a 20×20 area that is more than 40 of
    // its 400 pixels.
    EXPECT_GT(qrx::test::DifferingPixels(idle, busy), area.width() * area.height() / 10);
}

TEST_F(PrintWayDialogTest, UnderTheWaitOverlayTheGridPaintsAndKeysDoNotReachTheList) {
    showList();
    // Only account set 1's two bindings show, so the measured area spans two row-number sections.
    ASSERT_EQ(list->channelModel->rowCount(), 2);
    QHeaderView* numbers = list->channelGrid->verticalHeader();
    const QRect numberArea(numbers->mapTo(list.data(), QPoint(0, 0)),
                           QSize(GridView::IndicatorWidth, numbers->sectionSize(0) * 2));
    // Row numbers are dark ink on the header's light face.
    const auto ink = [&] {
        const QImage image = list->grab(numberArea).toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 100;
        return n;
    };
    const int inkBefore = ink();
    ASSERT_GT(inkBefore, 0);

    list->activateWindow();
    // The window must be active so that the key clicks below reach its focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.data()));
    list->ShowWaitOverlay(true, QStringLiteral("正在删除数据，请稍候......"), 1);
    // The overlay may dim the grid, but at least 80% of the earlier ink must remain: with 50 dark
    // pixels before, 40 must still be there.
    EXPECT_GE(ink(), inkBefore * 8 / 10);

    // Esc and the refresh key go nowhere while the job works.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : list.data();
    QTest::keyClick(focus, Qt::Key_Escape);
    QTest::keyClick(focus, Qt::Key_F5);
    EXPECT_TRUE(list->isVisible());
    // F5 started no refresh job, and Esc left the window open.
    EXPECT_EQ(qrx::JobHost::instance().running(list.data()), 0);

    list->ShowWaitOverlay(false, QString(), 1);
    // With the overlay gone, the same Esc now closes the list.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list.data(), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
}
