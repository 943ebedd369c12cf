// Template reader and object model: small fixtures for each format trait, and the public sample templates.

#include "TestFolder.h"
#include "report/TfrxReport.h"
#include "report/model/PropData.h"
#include "report/model/TfrxBands.h"
#include "report/model/TfrxViews.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

QByteArray fr3(const QByteArray& pageBody, const QByteArray& rootAttributes = {}, const QByteArray& rootBody = {}) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\" ") + rootAttributes +
           QByteArray(">\n") + rootBody +
           QByteArray("<TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\"/>\n"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n") +
           pageBody + QByteArray("\n</TfrxReportPage>\n</TfrxReport>\n");
}

std::unique_ptr<TfrxReport> load(const QByteArray& data, bool* ok = nullptr) {
    auto report = std::make_unique<TfrxReport>();
    const bool loaded = report->loadFromData(data);
    if (ok)
        *ok = loaded;
    return report;
}

QByteArray pictureHex(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray content = QByteArray("\x09TPngImage") + png;
    QByteArray stream = QByteArray("\x04") + "Data" + QByteArray("\x0A");
    char length[4];
    qToLittleEndian<qint32>(qint32(content.size()), length);
    stream += QByteArray(length, 4) + content + QByteArray(1, '\0');
    return stream.toHex().toUpper();
}

} // namespace

TEST(Reader, ReadsBandsObjectsAndSettings) {
    const auto report = load(
        fr3("<TfrxReportTitle Name=\"ReportTitle1\" Height=\"37,7953\" Top=\"18.89765\" Width=\"718.1107\">"
            "<TfrxMemoView Name=\"Title\" Left=\"11,33859\" Top=\"3.77953\" Width=\"718.1107\" Height=\"30.23624\" "
            "Font.Height=\"-21\" Font.Name=\"Arial\" Font.Style=\"1\" Font.Color=\"255\" HAlign=\"haCenter\" "
            "ParentFont=\"False\" Frame.Typ=\"15\" Fill.BackColor=\"536870911\" Text=\"A&#13;&#10;B\"/>"
            "</TfrxReportTitle>"
            "<TfrxMasterData Name=\"MasterData1\" Height=\"18.89765\" Top=\"79.37013\" Width=\"718.1107\" "
            "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" RowCount=\"0\">"
            "<TfrxLineView Name=\"Line1\" Left=\"-4,44089209850063E-16\" Width=\"94\" Height=\"0\" Frame.Typ=\"4\"/>"
            "</TfrxMasterData>",
            "PrintOptions.Printer=\"HP 1020\" PrintOptions.Copies=\"3\""));
    EXPECT_TRUE(report->messages().isEmpty()) << report->messages().join(u'\n').toStdString();
    ASSERT_EQ(report->PagesCount(), 2);
    EXPECT_TRUE(report->Pages(0)->isKindOf<TfrxDataPage>());
    EXPECT_EQ(report->PrintOptions().printer, "HP 1020");
    EXPECT_EQ(report->PrintOptions().copies, 3);

    auto* title = dynamic_cast<TfrxMemoView*>(report->FindObject(QStringLiteral("TITLE")));
    ASSERT_NE(title, nullptr);
    EXPECT_DOUBLE_EQ(title->left(), 11.33859);
    EXPECT_EQ(title->memo(), "A\r\nB");
    EXPECT_DOUBLE_EQ(title->effectiveFont().pointSize(), 15.75);
    EXPECT_TRUE(title->effectiveFont().toQFont().bold());
    EXPECT_EQ(title->effectiveFont().color, QColor(255, 0, 0));
    EXPECT_EQ(title->hAlign, TfrxHAlign::Center);
    EXPECT_EQ(title->frame.typ, 15);
    EXPECT_FALSE(title->fill.isValid());

    auto* line = report->FindObject(QStringLiteral("line1"));
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->left(), 0.0, 1e-12);
    auto* band = dynamic_cast<TfrxMasterData*>(line->parent());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->dataSetName, "frxDBDataset1");
}

TEST(Reader, KeepsTheClassHierarchy) {
    const auto report = load(fr3("<TfrxMasterData Name=\"M\" Height=\"10\"/><TfrxDetailData Name=\"D\" Height=\"10\"/>"
                                 "<TfrxSubdetailData Name=\"S\" Height=\"10\"/><TfrxSysMemoView Name=\"Sys\"/>"
                                 "<TfrxDMPMemoView Name=\"Dmp\"/>"));
    struct Case {
        const char* name;
        const char* exactClass;
        bool dataBand, master, memo;
    };
    const Case cases[] = {{"M", "TfrxMasterData", true, true, false},
                          {"D", "TfrxDetailData", true, false, false},
                          {"S", "TfrxSubdetailData", true, false, false},
                          {"Sys", "TfrxSysMemoView", false, false, true},
                          {"Dmp", "TfrxDMPMemoView", false, false, true}};
    for (const Case& c : cases) {
        const TfrxComponent* object = report->FindObject(QString::fromLatin1(c.name));
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->className(), QLatin1String(c.exactClass)) << c.name;
        EXPECT_EQ(object->isKindOf<TfrxDataBand>(), c.dataBand) << c.name;
        EXPECT_EQ(object->isKindOf<TfrxMasterData>(), c.master) << c.name;
        EXPECT_EQ(object->isKindOf<TfrxCustomMemoView>(), c.memo) << c.name;
    }
}

TEST(Reader, DecodesLegacyCodePageAttributesOneByOne) {
    // The file says UTF-8 and the memo text is UTF-8, but DataField and the printer are GBK bytes.
    const QByteArray gbkField = QByteArray::fromHex("c1f7cbaeba c5").replace(' ', "");
    const QByteArray data =
        fr3(QByteArray("<TfrxMasterData Name=\"MasterData1\" Height=\"20\">"
                       "<TfrxMemoView Name=\"Memo1\" DataSetName=\"frxDBDataset1\" DataField=\"") +
                gbkField + QByteArray("\" Text=\"流水号\"/></TfrxMasterData>"),
            QByteArray("PrintOptions.Printer=\"") + QByteArray::fromHex("c4acc8cf") + QByteArray("\""));
    const auto report = load(data);
    auto* memo = dynamic_cast<TfrxMemoView*>(report->FindObject(QStringLiteral("Memo1")));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->dataField, QStringLiteral("流水号"));
    EXPECT_EQ(memo->memo(), QStringLiteral("流水号"));
    EXPECT_EQ(report->PrintOptions().printer, QStringLiteral("默认"));
}

TEST(Reader, ReadsOlderBinaryDataSetListAndEmbeddedPictures) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Left=10, Datasets list with one item string, empty Variables.
    const QByteArray item = " DataSet=\"frxdbdtst1\" DataSetName=\"frxDBDataset1\"";
    QByteArray prop = QByteArray("\x04Left\x02\x0A\x08"
                                 "Datasets\x01\x01\x06") +
                      char(item.size()) + item + QByteArray("\x00\x00\x09Variables\x01\x00", 13);
    const auto report = load(fr3(QByteArray("<TfrxPictureView Name=\"Picture1\" Width=\"50\" Height=\"50\" "
                                            "Picture.PropData=\"") +
                                     pictureHex(image) + QByteArray("\"/>"),
                                 QByteArray("PropData=\"") + prop.toHex().toUpper() + QByteArray("\"")));
    ASSERT_EQ(report->reportTemplate().dataSets.size(), 1u);
    EXPECT_EQ(report->reportTemplate().dataSets[0].dataSetName, "frxDBDataset1");
    auto* picture = dynamic_cast<TfrxPictureView*>(report->FindObject(QStringLiteral("Picture1")));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->picture.size(), QSize(7, 5));
}

// Lists and collections of the binary property stream end at a 0 byte; a stream cut short or malformed says where.
TEST(Reader, PropDataListsAndCollections) {
    struct Case {
        const char* what;
        QByteArray stream;   // in hex: a property name, then its type byte and value
        QStringList strings; // of every property read
        const char* error;   // start of the error, empty when the whole stream reads
    };
    const Case cases[] = {
        {"nested list", "014C 01 0205 01 060161 00 00", {"a"}, ""},
        {"collection of two items", "0143 0E 01 0454657874 060162 00 01 0454657874 060163 00 00", {"b", "c"}, ""},
        {"list cut short", "014C 01 0205", {}, "data ends early"},
        {"collection item without its 1", "0143 0E 05", {}, "unexpected byte in a collection"},
        {"lists nested too deep", "014C" + QByteArray(40, '1').replace("1", "01"), {}, "lists nested too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PropDataReadResult result = readPropData(QByteArray::fromHex(c.stream), false, QString());
        QStringList strings;
        for (const auto& [name, value] : result.properties)
            strings << propDataStrings(value);
        EXPECT_EQ(strings, c.strings);
        EXPECT_EQ(result.error.left(qsizetype(qstrlen(c.error))), QString::fromLatin1(c.error));
        EXPECT_EQ(result.error.isEmpty(), *c.error == '\0');
    }
}

TEST(Reader, BrokenTemplatesLoadWhatTheyCanAndSayWhere) {
    struct Case {
        const char* what;
        QByteArray data;
        bool ok;
        const char* message;  // part of the first message
        const char* survivor; // an object still found, or nullptr
    };
    const Case cases[] = {
        {"unclosed band",
         fr3("<TfrxMasterData Name=\"M1\" Height=\"10\">\n<TfrxMemoView Name=\"Memo1\"/>\n")
             .replace("</TfrxReportPage>", ""),
         false, "does not match", "Memo1"},
        {"bad attribute", fr3("<TfrxMemoView Name=\"Memo1\"/>\n<TfrxMemoView Name=Memo2/>"), false, "line 6, column 20",
         "Memo1"},
        {"not XML", QByteArray("PK\x03\x04 zip bytes"), false, "not a report template", nullptr},
        {"empty file", QByteArray(), false, "no root element", nullptr},
        {"other XML", QByteArray("<html><body/></html>"), false, "root element is <html>", nullptr},
        {"unknown class",
         fr3("<TfrxMasterData Name=\"M1\" Height=\"10\"><TfrxCrossView Name=\"Cross1\"/>"
             "</TfrxMasterData>"),
         true, "TfrxCrossView (Cross1) is not supported", "Cross1"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const auto report = load(c.data, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        ASSERT_FALSE(report->messages().isEmpty()) << c.what;
        EXPECT_TRUE(report->messages().first().contains(QLatin1String(c.message)))
            << c.what << ": " << report->messages().first().toStdString();
        if (c.survivor) {
            EXPECT_NE(report->FindObject(QString::fromLatin1(c.survivor)), nullptr) << c.what;
        }
        EXPECT_TRUE(report->PrepareReport() || report->PagesCount() == 0) << c.what;
    }
}

// The print options a bill's job carries: page numbers, order and two-sided printing, from the report or, for
// two-sided printing, from the designer's page setup.
TEST(Reader, PrintOptionsPageNumbersReverseAndDuplex) {
    struct Case {
        QByteArray rootAttributes;
        QByteArray pageDuplex;
        QString pageNumbers;
        bool reverse;
        DuplexMode duplex;
    };
    for (const Case& c : {
             Case{{}, {}, {}, false, DuplexMode::None},
             Case{"PrintOptions.PageNumbers=\"1,3-5\" PrintOptions.Reverse=\"True\"",
                  {},
                  "1,3-5",
                  true,
                  DuplexMode::None},
             Case{{}, "dmVertical", {}, false, DuplexMode::LongEdge},
             Case{{}, "dmHorizontal", {}, false, DuplexMode::ShortEdge},
             Case{"PrintOptions.Duplex=\"dmSimplex\"", "dmVertical", {}, false, DuplexMode::OneSided},
             Case{"PrintOptions.Duplex=\"2\"", {}, {}, false, DuplexMode::ShortEdge},
         }) {
        QByteArray data = fr3("<TfrxMasterData Name=\"M\" Height=\"10\" RowCount=\"1\"/>", c.rootAttributes);
        if (!c.pageDuplex.isEmpty())
            data.replace(QByteArray("PaperSize=\"9\""),
                         QByteArray(QByteArray("PaperSize=\"9\" Duplex=\"") + c.pageDuplex + '"'));
        const auto report = load(data);
        ASSERT_TRUE(report->PrepareReport(true)) << data.toStdString();
        const PrintSettings& print = report->PreparedPages().print;
        EXPECT_EQ(print.pageNumbers, c.pageNumbers) << data.toStdString();
        EXPECT_EQ(print.reverse, c.reverse) << data.toStdString();
        EXPECT_EQ(print.duplex, c.duplex) << data.toStdString();
    }
}

TEST(Reader, MissingFileLeavesAnEmptyReport) {
    TfrxReport report;
    ASSERT_TRUE(report.loadFromData(fr3("<TfrxMemoView Name=\"Memo1\"/>")));
    EXPECT_FALSE(report.LoadFromFile(QStringLiteral("/nonexistent/print/style.fr3")));
    EXPECT_EQ(report.PagesCount(), 0);
    EXPECT_TRUE(report.messages().last().contains(u"not found"));
}

TEST(Reader, OwnsComponentsInCreationOrderAndNamesNewMemosUniquely) {
    const auto report = load(fr3("<TfrxMasterData Name=\"MasterData1\" Height=\"10\"><TfrxMemoView Name=\"Memo1\"/>"
                                 "<TfrxMemoView Name=\"memo2\"/></TfrxMasterData>"));
    auto& memo = report->reportTemplate().createMemo(*report->FindObject(QStringLiteral("MasterData1")));
    EXPECT_EQ(memo.name(), "Memo3");
    const auto components = report->Components();
    QStringList names;
    for (const TfrxComponent* c : components)
        names << c->name();
    EXPECT_EQ(names, QStringList({"Data", "Page1", "MasterData1", "Memo1", "memo2", "Memo3"}));
}

// The public sample templates: each loads, keeps its bands and objects, and prepares without data.
TEST(Reader, PublicSampleTemplates) {
    const QString dir = qEnvironmentVariable("QRX_SAMPLES_DIR") + QStringLiteral("/fr3");
    if (const QString missing = qrx::test::TestFolder::missingSamples(QStringLiteral("fr3")); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    struct Case {
        const char* file;
        int pages, bands, views;
        const char* find; // looked up in lower case
        const char* findClass;
    };
    const Case cases[] = {
        {"Aggille__Autorev__RelatorioPosVenda.fr3", 2, 6, 94, "dmpmemo1", "TfrxDMPMemoView"},
        {"Aggille__Autorev__RelatorioRecibo.fr3", 2, 2, 7, "picture1", "TfrxPictureView"},
        {"bogdanpolak__fastreport-vcl-demo__02-CustomerSales-MasterDetail.fr3", 2, 7, 26, "orderdetilband",
         "TfrxSubdetailData"},
        {"bogdanpolak__fastreport-vcl-demo__06-WplatomatQRCode.fr3", 2, 0, 1, nullptr, nullptr},
        {"chengtianxu__wisdompcb__BOMPriceRpt_Out.fr3", 2, 5, 98, "picture1", "TfrxPictureView"},
        {"chengtianxu__wisdompcb__杂项物品退货装运单.fr3", 2, 3, 54, "picture1", "TfrxPictureView"},
        {"Dieterw__ACBr__DANFE.fr3", 3, 16, 197, "overlay1", "TfrxOverlay"},
        {"hsuzo1__docmanger__report.fr3", 2, 6, 14, "columnfooter1", "TfrxColumnFooter"},
        {"kevinchenbin__retailnosupplier__Wsalerec.fr3", 2, 4, 43, "cross3", "TfrxCrossView"},
        {"kevinchenbin__retailnosupplier__wsalexiaopiao.fr3", 2, 4, 29, "reportsummary1", "TfrxReportSummary"},
        {"linqiang105__weight__16.汇总报表-----货名,发货单位.fr3", 2, 7, 30, "groupheader1", "TfrxGroupHeader"},
        {"linqiang105__weight__标准磅单2.fr3", 2, 1, 22, "barcode1", "TfrxBarCodeView"},
        {"liuying1129__SRC_LIS__TubeLabels.fr3", 2, 0, 5, "barcode7", "TfrxBarCodeView"},
        {"MakAvr1015__Nikita__Cennic.fr3", 1, 1, 8, "barcode1", "TfrxBarCodeView"},
        {"MakAvr1015__Nikita__dogovor.fr3", 3, 5, 49, "rich1", "TfrxRichView"},
    };
    for (const Case& c : cases) {
        const QString file = QString::fromUtf8(c.file);
        TfrxReport report;
        EXPECT_TRUE(report.LoadFromFile(dir + u'/' + file)) << c.file << report.messages().join(u'\n').toStdString();
        EXPECT_EQ(report.PagesCount(), c.pages) << c.file;
        int bands = 0, views = 0;
        for (const TfrxComponent* object : report.AllObjects()) {
            bands += object->isKindOf<TfrxBand>();
            views += object->isKindOf<TfrxView>();
        }
        EXPECT_EQ(bands, c.bands) << c.file;
        EXPECT_EQ(views, c.views) << c.file;
        if (c.find) {
            const TfrxComponent* found = report.FindObject(QString::fromLatin1(c.find));
            ASSERT_NE(found, nullptr) << c.file << " " << c.find;
            EXPECT_EQ(found->className(), QLatin1String(c.findClass)) << c.file;
        }
        EXPECT_TRUE(report.PrepareReport()) << c.file;
    }
}

// The script is never run: a main block with statements in it is said to be skipped, once, with the handlers.
TEST(Reader, ScriptMainBlockWithStatementsIsSaidToBeSkipped) {
    const struct {
        const char* what;
        const char* language;
        const char* script;
        bool skipped;
    } cases[] = {
        {"empty main block", "PascalScript", "begin&#13;&#10;&#13;&#10;end.", false},
        {"procedures and an empty main block", "PascalScript",
         "procedure A(Sender: TfrxComponent);&#13;&#10;begin Memo1.Text := 'x'; end;&#13;&#10;begin&#13;&#10;end.",
         false},
        {"statements in the main block", "PascalScript",
         "procedure A;&#13;&#10;begin end;&#13;&#10;begin&#13;&#10;  Memo1.Visible := False;&#13;&#10;end.", true},
        {"nested blocks in the main block", "PascalScript",
         "begin if a then begin b; end; try c; finally d; end; case x of 1: y; end; end.", true},
        {"code only in comments", "PascalScript", "begin { Memo1.Text := 'end.'; } // x := 1&#13;&#10;end.", false},
        {"a blank line after the end", "PascalScript", "begin&#13;&#10;end.&#13;&#10;", false},
        {"an end. inside a string", "PascalScript", "begin s := 'end.'; end.", true},
        {"an empty statement", "PascalScript", "begin ; end.", false},
        {"C++ main block", "C++Script",
         "void A(TfrxComponent Sender) { x = 1; }&#13;&#10;{&#13;&#10;  y = 2;&#13;&#10;}", true},
        {"C++ functions only", "C++Script", "void A(TfrxComponent Sender) { x = 1; }&#13;&#10;{&#13;&#10;}", false},
        {"C++ last function", "C++Script", "void A(TfrxComponent Sender)&#13;&#10;{&#13;&#10;  x = 1;&#13;&#10;}",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TfrxReport report;
        ASSERT_TRUE(report.loadFromData(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport "
                                                   "Version=\"6.0\" ScriptLanguage=\"") +
                                        c.language + "\" ScriptText.Text=\"" + c.script +
                                        "\" OnStartReport=\"Start\"><TfrxReportPage Name=\"Page1\"/></TfrxReport>"));
        const QStringList said = report.messages().filter(QStringLiteral("script is not run"));
        ASSERT_EQ(said.size(), 1) << report.messages().join(u'\n').toStdString();
        EXPECT_EQ(said[0].contains(QLatin1String("its main block skipped")), c.skipped) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String("event handlers ignored: Start"))) << said[0].toStdString();
    }
}
