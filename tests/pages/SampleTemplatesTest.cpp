// The public sample templates, read where they lie (QRX_SAMPLES_DIR) and never copied: properties of their
// prepared pages over data of our own (no error text, object positions, texts found in the PDF, barcodes read back).

#include "PageChecks.h"
#include "RenderFixtures.h"
#include "TestFolder.h"
#include "report/TfrxReport.h"
#include "report/engine/TextMeasure.h"
#include "report/model/TfrxViews.h"
#include "report/render/FontSubstitution.h"
#include "report/render/ReportExport.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;

namespace {

class SampleTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = qEnvironmentVariable("QRX_SAMPLES_DIR") + QStringLiteral("/fr3");
        if (const QString missing = qrx::test::TestFolder::missingSamples(QStringLiteral("fr3")); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }

    RenderedTemplate render(const char* file, const QByteArray& json = {}) {
        RenderedTemplate r = renderTemplate(sample(file), json);
        EXPECT_TRUE(r.prepared) << file << ": " << r.messages.join(u'\n').toStdString();
        return r;
    }

    QString sample(const char* file) const { return m_dir + u'/' + QString::fromUtf8(file); }

    // The text pdftotext extracts from the report's PDF; empty optional when poppler-utils is missing.
    std::optional<QString> pdfText(const PreparedReport& report) {
        const QString pdf = m_tmp.filePath(QStringLiteral("sample.pdf"));
        exportPdf(report, pdf);
        const ToolResult text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        if (!text.found)
            return std::nullopt;
        return text.output;
    }

    QString m_dir;
    QTemporaryDir m_tmp;
};

std::string joined(const QStringList& list) {
    return list.join(u'\n').toStdString();
}

} // namespace

TEST_F(SampleTemplates, CustomerSalesOrderCellsLineUpAndEmptyDatesPrintEmpty) {
    // The customer band filters on Canada.
    const char* file = "bogdanpolak__fastreport-vcl-demo__02-CustomerSales-MasterDetail.fr3";
    const RenderedTemplate r =
        render(file, R"({"Customers": [{"CUSTOMERID": "LAUGB", "COMPANYNAME": "Laughing Bacchus Wine Cellars",
                                 "CITY": "Vancouver", "COUNTRY": "Canada"}],
                  "Orders": [{"ORDERID": 10643, "ORDERDATE": "1997-08-25", "REQUIREDDATE": "1997-09-22",
                              "SHIPPEDDATE": null, "EMPLOYEENAME": "Michael Suyama"}],
                  "OrderDetails": [{"PRODUCTNAME": "Rössle Sauerkraut", "QUANTITY": 15, "UNITPRICE": 45.6,
                                    "DISCOUNT": 0.25}]})");
    EXPECT_TRUE(errorTextsOn(r.report).isEmpty()) << joined(errorTextsOn(r.report));
    // The designer stored the cells where docking puts them: each row's cells follow one another.
    TfrxReport loaded;
    ASSERT_TRUE(loaded.LoadFromFile(sample(file)));
    const double margin = 10 * UnitsPerMm;
    int checked = 0;
    for (const TfrxComponent* object : loaded.AllObjects()) {
        auto* view = dynamic_cast<const TfrxView*>(object);
        if (!view || view->align() != TfrxAlign::Left)
            continue;
        for (const TextItem* item : itemsNamed<TextItem>(r.report, view->name())) {
            EXPECT_NEAR(item->rect.left() - margin, view->left(), 0.01) << view->name().toStdString();
            ++checked;
        }
    }
    EXPECT_GE(checked, 14);
    const auto shipped = itemsNamed<TextItem>(r.report, QStringLiteral("Memo11"));
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(shipped[0]->text, QString());
    const std::optional<QString> text = pdfText(r.report);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const char* expected : {"Laughing Bacchus Wine Cellars", "10643", "1997-08-25", "Michael Suyama"})
        EXPECT_TRUE(text->contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(SampleTemplates, WplatomatQrCodeReadsBack) {
    const RenderedTemplate r = render("bogdanpolak__fastreport-vcl-demo__06-WplatomatQRCode.fr3");
    const auto codes = itemsNamed<BarcodeItem>(r.report, QStringLiteral("Barcode2D1"));
    ASSERT_EQ(codes.size(), 1u);
    const std::optional<QStringList> read =
        decodeBarcodes(cropUnits(renderPageImage(r.report.pages.at(0), 300), codes[0]->rect, 300));
    if (!read)
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    EXPECT_EQ(read->join(u'|').toStdString(), "12345678");
}

TEST_F(SampleTemplates, DanfeAccessKeyScansAtPrinterResolutions) {
    const QString key = QStringLiteral("35240112345678000190550010000012341000012348");
    const RenderedTemplate r = render("Dieterw__ACBr__DANFE.fr3", R"({"Identificacao": [{"ID": ")" + key.toUtf8() +
                                                                      R"(", "Chave": ")" + key.toUtf8() + R"("}]})");
    const auto codes = itemsNamed<BarcodeItem>(r.report, QStringLiteral("BarCode1"));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0]->data, key);
    for (const double dpi : {200.0, 300.0, 400.0}) {
        SCOPED_TRACE(dpi);
        const std::optional<QStringList> read =
            decodeBarcodes(cropUnits(renderPageImage(r.report.pages.at(0), dpi), codes[0]->rect, dpi));
        if (!read)
            GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
        EXPECT_EQ(read->join(u'|').toStdString(), key.toStdString());
    }
}

TEST_F(SampleTemplates, ContractRichTextExpandsItsFields) {
    const QByteArray party = R"({"F_U_NAME": "ООО \"Ромашка\"", "F_DIRECTOR": "Иванов И. И.", "F_ADDRES": "Москва",
                                 "F_U_ADDRES": "Москва", "F_BANK": "Банк", "F_BANK_BIK": "044525225",
                                 "F_BANK_KSCH": "30101810400000000225", "F_BANK_RSCH": "40702810000000000001",
                                 "F_INN": "7701234567", "F_KPP": "770101001", "F_OGRN": "1027700000000"})";
    const RenderedTemplate r =
        render("MakAvr1015__Nikita__dogovor.fr3",
               "{\"FIBQuery1\": [" + party + "], \"FIBQuery2\": [" + party + "], \"dsSelfUl\": [{}]}");
    EXPECT_TRUE(errorTextsOn(r.report).isEmpty()) << joined(errorTextsOn(r.report));
    const std::optional<QString> text = pdfText(r.report);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EXPECT_TRUE(text->contains(QStringLiteral("ООО \"Ромашка\""))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("Иванов И. И."))) << text->toStdString();
}

TEST_F(SampleTemplates, ArialTotalsUseAMetricCompatibleFontAndFitTheirBoxes) {
    installFontSubstitutions();
    const QString same =
        installedFamilyName(metricCompatibleFamily(QStringLiteral("Arial")), QFontDatabase::families());
    if (same.isEmpty())
        GTEST_SKIP() << "no font metric-compatible with Arial is installed (fonts-liberation2, fonts-urw-base35)";
    const RenderedTemplate r =
        render("linqiang105__weight__16.汇总报表-----货名,发货单位.fr3",
               R"({"frxDBDatasetReport": [{"货名": "玉米", "发货单位": "华北粮油有限公司", "车号": "冀A12345",
              "毛重": 49860, "空重": 15320, "净重": 34540, "毛重时间": "2024-03-05T10:11:12"},
             {"货名": "玉米", "发货单位": "华北粮油有限公司", "车号": "冀B67890",
              "毛重": 51240.5, "空重": 16100, "净重": 35140.5, "毛重时间": "2024-03-05T11:02:03"}]})");
    // Its dates come from variables the calling program sets, which print an error text here.
    int totals = 0;
    for (const PreparedPage& page : r.report.pages) {
        for (const PageItem& any : page.items) {
            auto* item = std::get_if<TextItem>(&any);
            if (!item || item->font.family() != u"Arial")
                continue;
            EXPECT_EQ(QFontInfo(item->font).family(), same);
            bool number = false;
            item->text.toDouble(&number);
            if (!number)
                continue;
            ++totals;
            EXPECT_LE(naturalTextWidth(item->text, item->font), item->rect.width() - 2 * item->gapX)
                << item->objectName.toStdString() << " " << item->text.toStdString();
        }
    }
    EXPECT_GT(totals, 0);
}

TEST_F(SampleTemplates, DotMatrixReportPrintsInAMonospacedFont) {
    installFontSubstitutions();
    const RenderedTemplate r = render("Aggille__Autorev__RelatorioPosVenda.fr3");
    ASSERT_FALSE(r.report.pages.empty());
    int texts = 0;
    for (const PageItem& any : r.report.pages[0].items) {
        if (auto* item = std::get_if<TextItem>(&any)) {
            ++texts;
            EXPECT_TRUE(QFontInfo(item->font).fixedPitch()) << item->objectName.toStdString();
        }
    }
    EXPECT_GT(texts, 0);
}

TEST_F(SampleTemplates, DotMatrixFieldsPrintWholeInTheirCells) {
    // Values as long as their boxes have cells: the dates fill ten, the years four, the state two.
    installFontSubstitutions();
    const RenderedTemplate r =
        render("Aggille__Autorev__RelatorioPosVenda.fr3",
               R"({"tblRelConcessionaria": [{"ENDERECO": "RUA DAS FLORES 100", "CIDADE": "ITAPEVA", "ESTADO": "SP",
                                      "CNPJ": "12345678000190"}],
            "tblRelPessoas": [{"ID_CLIENTES": "00001234", "NOME": "JOAO DA SILVA", "ENDERECO": "RUA A 1",
                               "BAIRRO": "CENTRO", "CIDADE": "ITAPEVA", "ESTADO": "SP", "FONE1": "1598765432"}],
            "tblAtendimento": [{"ID_ATENDIMENTO": "00004321", "DATA_ENTRADA": "10/03/2024",
                                "DATA_SAIDA": "12/03/2024", "MARCA": "YAMAHA", "MODELO": "FACTOR 125",
                                "CHASSI": "9C6KE1500F0001", "KM": "12500", "PLACA": "ABC1D23", "COR": "PRETA",
                                "ANO_FABRICACAO": "2023", "ANO_MODELO": "2025", "MEMO": "REVISAO"}]})");
    ASSERT_FALSE(r.report.pages.empty());
    int fields = 0;
    for (const PreparedPage& page : r.report.pages) {
        for (const PageItem& any : page.items) {
            auto* item = std::get_if<TextItem>(&any);
            if (!item || item->text.isEmpty())
                continue;
            ++fields;
            EXPECT_EQ(item->gapX, 0) << item->objectName.toStdString();
            if (item->text.contains(u'\n'))
                continue;
            EXPECT_LE(naturalTextWidth(item->text, item->font), item->rect.width() + 0.5)
                << item->objectName.toStdString() << " " << item->text.toStdString();
        }
    }
    EXPECT_GT(fields, 40);
    const std::optional<QString> text = pdfText(r.report);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // A label and its value sit in neighbouring cells, so pdftotext may read them as one word.
    for (const char* whole : {"10/03/2024", "12/03/2024", "2023", "2025", "00004321", "1598765432"})
        EXPECT_TRUE(text->contains(QString::fromLatin1(whole))) << whole << " in\n" << text->toStdString();
}
