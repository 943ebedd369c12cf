// The reference server, run as a process and asked over HTTP the way the client asks it.
#include "ServerFixture.h"
#include "platform/Error.h"
#include "platform/FdJson.h"
#include "platform/MemTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <rapidjson/document.h>

using namespace qrx::test;

namespace {

TEST_F(ServerTest, EveryMethodAnswersAsciiJsonWithTheKeysTheClientReads) {
    struct Case {
        const char* method;
        const char* body;
        QStringList keys;
    };
    const std::vector<Case> cases = {
        {"AA_LinkSrv",
         R"({"loginflag":"0","cltpwd":""})",
         {"linkstatus", "srv_version", "srv_sys_dbver", "srv_act_dbver", "srv_cloudflag", "srv_status", "srv_pwd"}},
        {"AA_GetLoginData",
         R"({"loginflag":"0","cltpwd":"","loginflag":"0","accountid":"0","opid":"0","loadflag":"0","condition":"","cloudcode":"x"})",
         {"msg", "datacontent"}},
        {"AA_GetPackData",
         R"({"loginflag":"0","accountid":1,"opid":0,"flag":0,"tablename":"aa_printway a","fldname":"printwayid,name","sort":"name asc","curpage":1,"condition":"a.useflag=0"})",
         {"datacontent", "datapage", "datacount"}},
        {"PR_Print",
         R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"flag1":0,"flag2":0,"tbid":1,"condition":"","srvadr":""})",
         {"datacontent"}},
        {"AA_GetFile",
         R"({"loginflag":"0","accountid":1,"opid":1,"fileflag":"2","fileuid":"sales_a4.fr3"})",
         {"filecontent"}},
        {"PR_Update",
         R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"flag1":0,"flag2":"0","tbid":2,"condition":""})",
         {"msg"}},
        {"PR_Warn", R"({"loginflag":"0","accountid":"-1","opid":"-3"})", {"datacontent"}},
        {"AA_GetAccount", R"({"loginflag":"0"})", {"msg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Reply reply = call(c.method, QByteArray(c.body));
        ASSERT_EQ(reply.status, 200);
        for (const char ch : reply.body)
            ASSERT_LT(static_cast<unsigned char>(ch), 128u) << "non-ASCII byte in " << reply.body.toStdString();
        const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
        // The key list is compared exactly, not through contains(). An extra top-level key beside
        // result, such as an error, fails here.
        ASSERT_EQ(root.keys(), QStringList{QStringLiteral("result")});
        const QJsonObject a = answer(reply);
        for (const QString& key : c.keys)
            EXPECT_TRUE(a.contains(key)) << utf8(key);
    }
}

// The escaped form is checked in the raw bytes. The parsed value must then read back as the full
// original name, which shows that escaping and decoding lose nothing.
TEST_F(ServerTest, NonAsciiTextIsEscapedAndDecodesBack) {
    const Reply reply = call("AA_GetAccount", R"({"loginflag":"0"})");
    EXPECT_TRUE(reply.body.contains("\\u6F14\\u793A")) << reply.body.toStdString(); // 演示
    EXPECT_EQ(answer(reply).value(QStringLiteral("account1")).toArray().at(0).toString(), QStringLiteral("演示账套一"));
}

TEST_F(ServerTest, AccountListIsNameIdPairsWithMsgLast) {
    const Reply reply = call("AA_GetAccount", R"({"loginflag":"0"})");
    rapidjson::Document doc; // keeps member order, unlike QJsonObject
    doc.Parse(reply.body.constData(), size_t(reply.body.size()));
    ASSERT_TRUE(doc.IsObject());
    // The root's only member is result, as the first test requires. Its value is an array, and
    // element 0 is the object of account entries.
    const auto& object = doc.MemberBegin()->value[0];
    std::vector<std::string> keys;
    for (const auto& m : object.GetObject())
        keys.emplace_back(m.name.GetString());
    // Three members means two account entries followed by msg. QJsonObject sorts its keys, so only
    // this order-keeping parse can see that msg comes last.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.back(), "msg");
    EXPECT_STREQ(object["msg"].GetString(), "ok");
    // Each account entry is an array whose element 0 is the name (read in the previous test) and
    // element 1 the id. For the second entry that id is 2.
    EXPECT_EQ(object[keys[1].c_str()][1].GetInt(), 2);
}

TEST_F(ServerTest, LinkTestReportsCodeServiceAndCloud) {
    struct Case {
        QStringList arguments;
        const char* code;
        int cloud;
        const char* status;
        const char* pwd;
    };
    // Each row restarts the server with its own arguments. A matching code gives srv_pwd 1, while
    // a different or empty code gives 0. Adding --stopped turns srv_status to 0 without changing
    // the code check, and --cloud reports cloud flag 1 and accepts the empty code.
    const std::vector<Case> cases = {
        {{"--verify-code", "8a1"}, "8a1", 0, "1", "1"},
        {{"--verify-code", "8a1"}, "8a2", 0, "1", "0"},
        {{"--verify-code", "8a1"}, "", 0, "1", "0"},
        {{"--verify-code", "8a1", "--stopped"}, "8a1", 0, "0", "1"},
        {{"--cloud"}, "", 1, "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.arguments.join(QLatin1Char(' '))) + " code=" + c.code);
        startServer(c.arguments);
        // The code is spliced raw into the JSON text. That only works because none of the codes
        // here contain a quote or backslash.
        const QJsonObject a = answer(call("AA_LinkSrv", QByteArray(R"({"loginflag":"0","cltpwd":")") + c.code + "\"}"));
        EXPECT_EQ(a.value(QStringLiteral("linkstatus")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(a.value(QStringLiteral("srv_cloudflag")).toInt(), c.cloud);
        EXPECT_EQ(a.value(QStringLiteral("srv_status")).toString(), QLatin1String(c.status));
        EXPECT_EQ(a.value(QStringLiteral("srv_pwd")).toString(), QLatin1String(c.pwd));
    }
}

TEST_F(ServerTest, CloudLoginGivesValidityOnlyForTheRightAccessCode) {
    startServer({QStringLiteral("--cloud"), QStringLiteral("--cloud-code"), QStringLiteral("AC-77")});
    // Sends the login request with only cloudcode varying. The server was started with AC-77 as
    // its access code.
    const auto login = [this](const char* code) {
        return answer(call("AA_GetLoginData",
                           QByteArray(R"({"loginflag":"0","cltpwd":"","loginflag":"0","accountid":"0","opid":"0",)"
                                      R"("loadflag":"0","condition":"","cloudcode":")") +
                               code + "\"}"));
    };
    const QJsonObject right = login("AC-77");
    EXPECT_EQ(right.value(QStringLiteral("msg")).toString(), QStringLiteral("ok"));
    qrx::MemTable validity = table(right);
    // The right code yields exactly one validity row, whose end date is 2099-12-31 and whose start
    // date must parse.
    ASSERT_EQ(validity.recordCount(), 1);
    EXPECT_EQ(validity.asDateTime(QStringLiteral("enddate")).date(), QDate(2099, 12, 31));
    EXPECT_TRUE(validity.asDateTime(QStringLiteral("startdate")).isValid());

    // A wrong code still gets an answer, but with the message text in msg and an empty datacontent
    // instead of a table.
    const QJsonObject wrong = login("AC-78");
    EXPECT_EQ(wrong.value(QStringLiteral("msg")).toString(), QStringLiteral("账套为空或授权码错误！"));
    EXPECT_TRUE(wrong.value(QStringLiteral("datacontent")).toString().isEmpty());
}

TEST_F(ServerTest, PollFindsTheOldestBillOfTheChannelWithItsThirteenColumns) {
    // The generic pack query reads the account setting printpicflag, which must be the single
    // value 1, before channel 1 is polled.
    qrx::MemTable flag =
        pack(QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"), QStringLiteral("accountsetid desc"),
             QStringLiteral("typeflag=0 and cfgkey='printpicflag'"));
    ASSERT_EQ(flag.recordCount(), 1);
    EXPECT_EQ(flag.asString(QStringLiteral("cfgvalues")), QStringLiteral("1"));

    qrx::MemTable bill = nextBill(1);
    ASSERT_EQ(bill.recordCount(), 1);
    // The poll row must carry all thirteen columns the client reads by name. A missing one is
    // reported by its name through the streamed text.
    for (const char* column :
         {"by_printopid", "by_id", "by_printcnt", "by_printstyleid", "by_billtype", "billcode", "r_startdate",
          "r_enddate", "r_condition1", "r_condition2", "r_condition3", "r_printdate", "r_printdepartment"})
        EXPECT_TRUE(bill.hasField(QString::fromLatin1(column))) << column;
    EXPECT_EQ(bill.asInteger(QStringLiteral("by_id")), 1);
    EXPECT_EQ(bill.asString(QStringLiteral("billcode")), QStringLiteral("XS20240501-001"));

    // Each account set sees its own rows only.
    EXPECT_EQ(nextBill(3, 1).recordCount(), 0);
    // Channel 3 holds a bill of account set 2 only. Polling it as account set 1 must therefore
    // give no rows.
    EXPECT_EQ(nextBill(3, 2).recordCount(), 1);
}

TEST_F(ServerTest, ChannelQueryListsEnabledChannelsSortedByName) {
    // The useflag=0 condition keeps exactly two channels, each row holding only the two requested
    // fields.
    qrx::MemTable ways = pack(QStringLiteral("aa_printway a"), QStringLiteral("printwayid,name"),
                              QStringLiteral("name asc"), QStringLiteral("a.useflag=0"));
    ASSERT_EQ(ways.recordCount(), 2);
    EXPECT_EQ(ways.fieldCount(), 2);
    QStringList names;
    for (ways.first(); !ways.eof(); ways.next())
        names << ways.asString(QStringLiteral("name"));
    QStringList sorted = names;
    sorted.sort();
    // The names read in cursor order must already equal their sorted copy, which checks that name
    // asc reached the query.
    EXPECT_EQ(names, sorted);
}

TEST_F(ServerTest, OnlyReadOnlySelectsOnQueryableTablesAreRun) {
    struct Case {
        const char* table;
        const char* fields;
        const char* condition;
    };
    // Every refused case must come back with a message and without datacontent. Two name tables
    // that are not queryable; the rest try a second statement, a subquery, a union, extra fields
    // or function calls through the table name, field list or condition.
    const std::vector<Case> refused = {
        {"pr_bill a", "*", ""},
        {"sqlite_master", "*", ""},
        {"aa_printway; delete from pr_bill", "*", ""},
        {"aa_printway a", "*", "1=1); delete from pr_bill; --"},
        {"aa_printway a", "*", "(select count(*) from pr_bill) > 0"},
        {"aa_printway a", "*, (select group_concat(sql) from sqlite_master)", ""},
        {"aa_printway a", "*", "1=1) union select 1,2,3,4 from pr_billline where (1=1"},
        {"v_pr_autoprint a", "*", "1=1 and randomblob(10) and (select 1 from pragma_table_info('pr_bill'))"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.table) + " | " + c.fields + " | " + c.condition);
        // Built as a QJsonObject so that the quotes and semicolons in the case strings are escaped
        // correctly in the request text.
        const QJsonObject request{{QStringLiteral("loginflag"), QStringLiteral("0")},
                                  {QStringLiteral("accountid"), 1},
                                  {QStringLiteral("tablename"), QString::fromUtf8(c.table)},
                                  {QStringLiteral("fldname"), QString::fromUtf8(c.fields)},
                                  {QStringLiteral("sort"), QString()},
                                  {QStringLiteral("condition"), QString::fromUtf8(c.condition)}};
        const QJsonObject a = answer(call("AA_GetPackData", QJsonDocument(request).toJson()));
        EXPECT_FALSE(a.contains(QStringLiteral("datacontent")));
        EXPECT_FALSE(a.value(QStringLiteral("msg")).toString().isEmpty());
    }
    EXPECT_EQ(admin("/admin/pending").size(), 3); // nothing was deleted
    // Channel 1's bill still polls, which is a second check that no appended statement reached
    // pr_bill.
    EXPECT_EQ(nextBill(1).recordCount(), 1);
}

TEST_F(ServerTest, PrintDataGivesHeadAndLinesByIndexAndSampleForBillZero) {
    const auto printData = [this](int bill, int index, int account = 1) {
        // In this request flag2 picks the data set (0 for the head, 1 for the lines), tbid picks
        // the bill and accountid the account set.
        return answer(call("PR_Print", QStringLiteral(R"({"loginflag":"0","accountid":%1,"opid":1,"flag":0,"flag1":0,)"
                                                      R"("flag2":%2,"tbid":%3,"condition":"","srvadr":""})")
                                           .arg(account)
                                           .arg(index)
                                           .arg(bill)
                                           .toUtf8()));
    };
    qrx::MemTable head = table(printData(1, 0));
    ASSERT_EQ(head.recordCount(), 1);
    EXPECT_EQ(head.asString(QStringLiteral("单据编号")), QStringLiteral("XS20240501-001"));
    // The head's total is read as a float and must be exactly 796.0.
    EXPECT_DOUBLE_EQ(head.asFloat(QStringLiteral("合计金额")), 796.0);

    qrx::MemTable lines = table(printData(1, 1));
    // Data set 1 gives the three lines. Its picture column must be typed Blob, not text.
    ASSERT_EQ(lines.recordCount(), 3);
    EXPECT_EQ(lines.asString(QStringLiteral("文件名称")), QStringLiteral("goods1.png"));
    const int picture = lines.fieldIndex(QStringLiteral("图片"));
    ASSERT_GE(picture, 0);
    EXPECT_EQ(lines.fields()[size_t(picture)].type, qrx::FieldType::Blob);

    // Bill 0 is the sample, whatever account set asks; a bill of another account set gives no rows.
    EXPECT_EQ(table(printData(0, 0, 9)).asString(QStringLiteral("单据编号")), QStringLiteral("YL-000001"));
    EXPECT_EQ(table(printData(1, 0, 2)).recordCount(), 0);
    // Indexes beyond the two data sets give no payload, so the client keeps that table closed.
    EXPECT_TRUE(printData(1, 2).value(QStringLiteral("datacontent")).toString().isEmpty());
}

TEST_F(ServerTest, ReportBackMarksTheBillSoThePollNoLongerListsIt) {
    // Reports a bill as printed by opid 7 and returns the msg text of the answer.
    const auto update = [this](int bill, int account) {
        return answer(call("PR_Update", QStringLiteral(R"({"loginflag":"0","accountid":%1,"opid":7,"flag":0,"flag1":0,)"
                                                       R"("flag2":"0","tbid":%2,"condition":""})")
                                            .arg(account)
                                            .arg(bill)
                                            .toUtf8()))
            .value(QStringLiteral("msg"))
            .toString();
    };
    EXPECT_NE(update(1, 2), QStringLiteral("ok")); // another account set's report changes nothing
    EXPECT_EQ(nextBill(1).recordCount(), 1);

    // Only the matching account set gets ok. Channel 1's poll is empty afterwards, and the printed
    // list records bill 1 with printedby 7.
    EXPECT_EQ(update(1, 1), QStringLiteral("ok"));
    EXPECT_EQ(nextBill(1).recordCount(), 0);
    const QJsonArray printed = admin("/admin/printed");
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.at(0).toObject().value(QStringLiteral("billid")).toInt(), 1);
    EXPECT_EQ(printed.at(0).toObject().value(QStringLiteral("printedby")).toInt(), 7);
}

TEST_F(ServerTest, StyleListCarriesThePrintcfgColumns) {
    // With accountid -1 and opid -3, PR_Warn returns the style list. The first row is checked
    // below for its template, post time and default flag.
    qrx::MemTable styles = table(answer(call("PR_Warn", R"({"loginflag":"0","accountid":"-1","opid":"-3"})")));
    ASSERT_EQ(styles.recordCount(), 2);
    for (const char* column : {"RecID", "stylename", "DefaultName", "MydefineName", "PrintFile", "curno", "flag1",
                               "flag2", "qty", "defaultstyle", "remark", "postop", "postaccountid", "postdatetime"})
        EXPECT_TRUE(styles.hasField(QString::fromLatin1(column))) << column;
    EXPECT_EQ(styles.asString(QStringLiteral("PrintFile")), QStringLiteral("sales_a4.fr3"));
    EXPECT_EQ(styles.asDateTime(QStringLiteral("postdatetime")), QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
    EXPECT_TRUE(styles.asBoolean(QStringLiteral("defaultstyle")));

    // Every listed template can be fetched.
    for (styles.first(); !styles.eof(); styles.next()) {
        // Each PrintFile name is fetched with fileflag 2. The base64 content must decode to an XML
        // document.
        const QJsonObject file = answer(call(
            "AA_GetFile", QStringLiteral(R"({"loginflag":"0","accountid":0,"opid":0,"fileflag":"2","fileuid":"%1"})")
                              .arg(styles.asString(QStringLiteral("PrintFile")))
                              .toUtf8()));
        EXPECT_TRUE(QByteArray::fromBase64(file.value(QStringLiteral("filecontent")).toString().toLatin1())
                        .startsWith("<?xml"));
    }
}

TEST_F(ServerTest, FilesAreServedFromTheirOwnFolderOnly) {
    // The pictures folder holds a copy of goods1.png and link.png, which points at a file in a
    // second folder. A server that followed the link would return that file's bytes.
    QTemporaryDir outside;
    QTemporaryDir pictures;
    QFile::copy(demoDir() + QStringLiteral("/pictures/goods1.png"), pictures.filePath(QStringLiteral("goods1.png")));
    QFile secret(outside.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), pictures.filePath(QStringLiteral("link.png"))));
    // The server is restarted to serve pictures from the temporary folder instead of its demo
    // folder.
    startServer({QStringLiteral("--pictures"), pictures.path()});

    // Fetches a file and decodes its base64 content. A missing or empty filecontent decodes to
    // empty bytes, which is what every refusal below expects.
    const auto fetch = [this](const char* flag, const QString& name) {
        QJsonObject request{{QStringLiteral("loginflag"), QStringLiteral("0")},
                            {QStringLiteral("accountid"), 1},
                            {QStringLiteral("opid"), 1},
                            {QStringLiteral("fileflag"), QLatin1String(flag)},
                            {QStringLiteral("fileuid"), name}};
        return QByteArray::fromBase64(answer(call("AA_GetFile", QJsonDocument(request).toJson()))
                                          .value(QStringLiteral("filecontent"))
                                          .toString()
                                          .toLatin1());
    };
    QFile original(demoDir() + QStringLiteral("/pictures/goods1.png"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    EXPECT_EQ(fetch("1", QStringLiteral("goods1.png")), bytes);
    // An l_ prefix on the name returns the same bytes as the plain name.
    EXPECT_EQ(fetch("1", QStringLiteral("l_goods1.png")), bytes);    // one size serves the large form too
    EXPECT_TRUE(fetch("2", QStringLiteral("goods1.png")).isEmpty()); // templates live elsewhere

    // Each name tries to reach something other than a plain file directly inside the folder. These
    // are the link, parent paths, an absolute path, a subfolder, a backslash path, a
    // drive-relative name, a missing file and an empty name.
    for (const QString& name :
         {QStringLiteral("link.png"), QStringLiteral("../secret.png"), outside.filePath(QStringLiteral("secret.png")),
          QStringLiteral(".."), QStringLiteral("sub/goods1.png"), QStringLiteral("..\\goods1.png"),
          QStringLiteral("C:goods1.png"), QStringLiteral("nothere.png"), QString()})
        EXPECT_TRUE(fetch("1", name).isEmpty()) << utf8(name);
}

TEST_F(ServerTest, VendorWebAnswersLookupAndUpdateInformation) {
    EXPECT_EQ(
        get("/api/getwanip.php?type=2&softid=1&version=1.3&accountname=%E6%BC%94%E7%A4%BA%E5%B8%90%E5%8F%B7").body,
        QByteArray("ip:127.0.0.1"));
    EXPECT_FALSE(get("/api/getwanip.php?type=2&softid=1&version=1.3&accountname=nobody").body.contains("ip:"));
    EXPECT_EQ(get("/api/getmywanip.php").body, QByteArray("ip:127.0.0.1"));

    // The update info is a JSON object announcing version 24, with a title and a content text that
    // includes the expected heading.
    const QJsonObject info = QJsonDocument::fromJson(get("/down/upload/soft/x64/1.3/c/clt.ini").body).object();
    EXPECT_EQ(info.value(QStringLiteral("version")).toInt(), 24);
    EXPECT_FALSE(info.value(QStringLiteral("title")).toString().isEmpty());
    EXPECT_TRUE(info.value(QStringLiteral("content")).toString().contains(QStringLiteral("修正：")));
    const Reply file = get("/down/upload/soft/x64/1.3/c/cltupdate.exe");
    ASSERT_EQ(file.status, 200);
    ASSERT_FALSE(file.body.isEmpty());
    // The announced sha256 must be the lowercase hex digest of the file actually served at the
    // download path.
    EXPECT_EQ(info.value(QStringLiteral("sha256")).toString().toLatin1(),
              QCryptographicHash::hash(file.body, QCryptographicHash::Sha256).toHex());
}

TEST_F(ServerTest, AdminQueuesBillsAndHoldsAnswers) {
    // The queued bill asks for 3 copies on channel 2, so its poll row must carry by_printcnt 3.
    const QByteArray bill = R"({"accountid":1,"printwayid":2,"styleid":2,"billcode":"T-1","copies":3,)"
                            R"("lines":[{"goodsname":"茶","qty":2,"price":1.5}]})";
    const Reply queued = post("/admin/enqueue", bill);
    const int id = QJsonDocument::fromJson(queued.body).object().value(QStringLiteral("billid")).toInt();
    // The demo data already holds bills 1 to 3, so a new id must be above 3.
    ASSERT_GT(id, 3);
    // Bill 2 is reported printed first. After that, the next poll on channel 2 must return the
    // bill just queued.
    ASSERT_TRUE(call("PR_Update", QByteArray(R"({"accountid":1,"opid":1,"tbid":2})")).status == 200);
    qrx::MemTable next = nextBill(2);
    ASSERT_EQ(next.recordCount(), 1);
    EXPECT_EQ(next.asInteger(QStringLiteral("by_id")), id);
    EXPECT_EQ(next.asInteger(QStringLiteral("by_printcnt")), 3);

    // From here the server keeps incoming calls open without answering them until it is told to
    // resume.
    post("/admin/stop-answering", {});
    m_client->set_read_timeout(0, 300000); // the held call never answers; give up quickly
    // The 300 ms read timeout runs out and the fixture reports status 0, meaning no reply arrived.
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 0);
    m_client->set_read_timeout(30, 0);
    EXPECT_EQ(QJsonDocument::fromJson(get("/admin/held").body).object().value(QStringLiteral("held")).toInt(), 1)
        << "the call given up on is still held";
    // After resuming, a new call is answered normally, and the journal's last entry is that call.
    post("/admin/resume-answering", {});
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 200);

    const QJsonArray journal = admin("/admin/requests");
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(journal.last().toObject().value(QStringLiteral("method")).toString(), QStringLiteral("AA_GetAccount"));
}

TEST_F(ServerTest, AdminFaultDelaysOrFailsTheNextCallsOfAMethod) {
    const QByteArray update = R"({"accountid":1,"opid":1,"tbid":2})";
    // Sets the next PR_Update call to fail with status 500.
    post("/admin/fault", R"({"method":"PR_Update/","fail":true})");
    EXPECT_EQ(call("PR_Update", update).status, 500);
    EXPECT_EQ(admin("/admin/printed").size(), 0); // the failed call marked nothing
    // The next call already succeeds, so the failure covered only the one call.
    EXPECT_EQ(call("PR_Update", update).status, 200);

    post("/admin/fault", R"({"method":"AA_GetAccount","delayMs":400,"times":2})");
    // The 400 ms delay exceeds the 200 ms read timeout, so the first call gives up. With times 2
    // the second call is also delayed but answers well within 30 s, and the third runs without
    // delay.
    m_client->set_read_timeout(0, 200000);
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 0);
    m_client->set_read_timeout(30, 0);
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 200); // late, but answered
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 200);
}

TEST_F(ServerTest, AdminAddsAndChangesStylesByKnownColumnsOnly) {
    // RecID 3 adds a new style. RecID 1 only changes the remark of the existing one.
    EXPECT_EQ(post("/admin/style", R"({"RecID":3,"stylename":"新样式","PrintFile":"sales_a4.fr3","qty":2})").status,
              200);
    EXPECT_EQ(post("/admin/style", R"({"RecID":1,"remark":"改过"})").status, 200);
    // A key that is not a known column is refused with 400 and changes nothing, so the remark
    // stays as set on the line above.
    EXPECT_EQ(post("/admin/style", R"({"RecID":1,"remark = 'x', qty":1})").status, 400);
    qrx::MemTable styles = table(answer(call("PR_Warn", R"({"loginflag":"0","accountid":"-1","opid":"-3"})")));
    ASSERT_EQ(styles.recordCount(), 3);
    EXPECT_EQ(styles.asString(QStringLiteral("remark")), QStringLiteral("改过"));
    // Changing a style moves its postdatetime past the demo value.
    EXPECT_GT(styles.asDateTime(QStringLiteral("postdatetime")), QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
    // The style added with RecID 3 is the last row of the list.
    styles.last();
    EXPECT_EQ(styles.asString(QStringLiteral("stylename")), QStringLiteral("新样式"));
}

TEST_F(ServerTest, VerificationCodeIsMaskedInTheRequestJournal) {
    // The journal must keep the cltpwd key but not its value.
    call("AA_LinkSrv", R"({"loginflag":"0","cltpwd":"s3cret"})");
    const QByteArray journal = get("/admin/requests").body;
    EXPECT_FALSE(journal.contains("s3cret"));
    EXPECT_TRUE(journal.contains("cltpwd"));
}

TEST_F(ServerTest, ConfiguredVersionSegmentIsTheOnlyOneServed) {
    // With --path-version 5.0, only method paths carrying that version segment are served.
    startServer({QStringLiteral("--path-version"), QStringLiteral("5.0")});
    // The third argument of call sets the version segment of the method path.
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})", "5.0").status, 200);
    const Reply other = call("AA_GetAccount", R"({"loginflag":"0"})", "5.1");
    // Any other segment gets 404 with no result object, the same status as an unknown method.
    EXPECT_EQ(other.status, 404);
    EXPECT_FALSE(QJsonDocument::fromJson(other.body).object().contains(QStringLiteral("result")));
}

TEST_F(ServerTest, MalformedRequestsGetAnErrorNotACrash) {
    // An empty body, text that is not JSON, an array and a truncated object must each get 400 with
    // an error key.
    for (const char* body : {"", "not json", "[1,2]", R"({"tablename":)"}) {
        SCOPED_TRACE(body);
        const Reply reply = call("AA_GetPackData", QByteArray(body));
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(QJsonDocument::fromJson(reply.body).object().contains(QStringLiteral("error")));
    }
    EXPECT_EQ(call("AA_NoSuchMethod", R"({"loginflag":"0"})").status, 404);
    // After all of this the server still answers, so none of the bad requests stopped it.
    EXPECT_EQ(call("AA_GetAccount", R"({"loginflag":"0"})").status, 200);
}

} // namespace
