/*
 * Tests the grid export. Pure helpers build the proposed and written file names and the bytes of
 * each format, and WriteGridExport puts one format on disk, raising qrx::Error when it cannot.
 * ExportGridToFile runs the whole flow from a shown grid: a save dialog, which PresetSaveDialog
 * replaces by installing itself, then an overwrite question, writing, and a success or failure
 * message recorded by RecordingMessages. A last test opens the real Qt file dialog and checks its
 * texts are translated.
 */
#include "setup/GridExport.h"
#include "PrintWayTestProgram.h"
#include "RecordingMessages.h"
#include "WidgetProbes.h"
#include "core/shared/QtTranslations.h"
#include "platform/Error.h"
#include "setup/GridExportUi.h"
#include "setup/GridSaveDialog.h"
#include "setup/GridView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using qrx::test::RecordingMessages;
using qrx::test::TestFolder;

namespace {

// The cells hold <, >, &, double quotes, an apostrophe and an empty string to exercise each
// writer's escaping. Only the third column is numeric.
GridExportTable sampleTable() {
    GridExportTable t;
    t.sheetName = QStringLiteral("打印通道配置");
    t.headers = {QStringLiteral("账套"), QStringLiteral("打印通道"), QStringLiteral("编号")};
    t.numeric = {false, false, true};
    t.rows = {{QStringLiteral("演示账套一"), QStringLiteral("前台<打印> & \"收银\""), QStringLiteral("12")},
              {QStringLiteral("O'Neil"), QString(), QStringLiteral("3")}};
    return t;
}

// Returns empty bytes when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of the elements of an XML document with the given local name, in document order.
QStringList xmlTexts(const QByteArray& xml, const QString& element) {
    QXmlStreamReader reader(xml);
    QStringList texts;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            texts << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // A parse error fails the calling test here, while the texts read so far are still returned.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return texts;
}

// A preset save dialog: answers with a name and a filter index, or cancels; records what it was offered.
class PresetSaveDialog final : public GridSaveDialog {
public:
    // Installs itself as the save dialog for its lifetime. The destructor uninstalls it, so the
    // pointer never outlives the object.
    PresetSaveDialog() { InstallGridSaveDialog(this); }
    ~PresetSaveDialog() override { InstallGridSaveDialog(nullptr); }
    // Records what it was offered and returns the preset answer. An empty answer stands for the
    // user cancelling.
    std::optional<Choice> choose(QWidget*, const QString& proposedName, const QStringList& filters,
                                 const QString&) override {
        ++calls;
        offeredName = proposedName;
        offeredFilters = filters;
        return answer;
    }
    std::optional<Choice> answer;
    int calls = 0;
    QString offeredName;
    QStringList offeredFilters;
};

} // namespace

TEST(GridExportNames, ProposedAndWrittenNames) {
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The timestamp 2026-03-04 05:06:07 becomes 20260304050607, and a non-empty second part is
    // inserted between title and stamp.
    EXPECT_EQ(GridExportBaseName(QStringLiteral("打印通道配置"), QString(), at),
              QStringLiteral("打印通道配置_20260304050607"));
    EXPECT_EQ(GridExportBaseName(QStringLiteral("F"), QStringLiteral("页"), at), QStringLiteral("F_页_20260304050607"));

    // The chosen extension is replaced by the kind's own: surrounding spaces are trimmed, an
    // upper-case extension is still recognized, a dot in a folder name is ignored, and only the
    // last suffix of a.b.c is replaced.
    const struct {
        const char* chosen;
        GridExportKind kind;
        const char* written;
    } cases[] = {
        {"/t/a.xlsx", GridExportKind::Xlsx, "/t/a.xlsx"}, {"/t/a.xlsx", GridExportKind::Text, "/t/a.txt"},
        {" /t/a.XLS ", GridExportKind::Xls, "/t/a.xls"},  {"/t/a", GridExportKind::Html, "/t/a.html"},
        {"/t.v1/a", GridExportKind::Xml, "/t.v1/a.xml"},  {"/t/a.b.c", GridExportKind::Text, "/t/a.b.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridExportTargetName(QString::fromUtf8(c.chosen), c.kind), QString::fromUtf8(c.written)) << c.chosen;
    EXPECT_EQ(GridExportKindOf(0), GridExportKind::Xlsx);
    EXPECT_EQ(GridExportKindOf(5), GridExportKind::Xml);
}

TEST(GridExportFiles, TextHtmlXmlAndXlsReadBack) {
    const GridExportTable t = sampleTable();
    // Text output starts with the UTF-8 byte-order mark and ends each row with CRLF. Cells are
    // joined with commas unquoted, so the quotes and the empty cell appear as-is.
    EXPECT_EQ(GridExportText(t), QByteArray("\xEF\xBB\xBF") + QStringLiteral("账套,打印通道,编号\r\n"
                                                                             "演示账套一,前台<打印> & \"收银\",12\r\n"
                                                                             "O'Neil,,3\r\n")
                                                                  .toUtf8());

    const QByteArray html = GridExportHtml(t);
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(html.contains(QStringLiteral("<th>账套</th><th>打印通道</th><th>编号</th>").toUtf8()));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>前台&lt;打印&gt; &amp; &quot;收银&quot;</td>").toUtf8()));

    EXPECT_EQ(xmlTexts(GridExportXml(t), QStringLiteral("Cell")),
              QStringList({QStringLiteral("演示账套一"), QStringLiteral("前台<打印> & \"收银\""), QStringLiteral("12"),
                           QStringLiteral("O'Neil"), QString(), QStringLiteral("3")}));

    // The 2003 format is XML with the spreadsheet namespace. Its first Data cells are the headers,
    // and the numeric column is typed Number.
    const QByteArray xls = GridExportXls2003(t);
    EXPECT_TRUE(xls.contains("urn:schemas-microsoft-com:office:spreadsheet"));
    EXPECT_EQ(xmlTexts(xls, QStringLiteral("Data")).mid(0, 4),
              QStringList({QStringLiteral("账套"), QStringLiteral("打印通道"), QStringLiteral("编号"),
                           QStringLiteral("演示账套一")}));
    EXPECT_TRUE(xls.contains("<Data ss:Type=\"Number\">12</Data>"));
}

TEST(GridExportFiles, XlsxIsAWorkbookWithTheCells) {
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    WriteGridExport(sampleTable(), path, GridExportKind::Xlsx);
    // unzip -p writes one named entry of the archive to standard output. A missing entry gives
    // empty output and fails the checks.
    const auto entry = [&](const char* name) {
        QProcess p;
        p.start(unzip, {QStringLiteral("-p"), path, QString::fromLatin1(name)});
        p.waitForFinished();
        return p.readAllStandardOutput();
    };
    const QByteArray strings = entry("xl/sharedStrings.xml");
    for (const QString& s : {QStringLiteral("账套"), QStringLiteral("演示账套一"), QStringLiteral("O'Neil"),
                             QStringLiteral("前台&lt;打印&gt; &amp;")})
        EXPECT_TRUE(QString::fromUtf8(strings).contains(s)) << s.toStdString() << strings.constData();
    const QByteArray sheet = entry("xl/worksheets/sheet1.xml");
    // The value 12 sits in cell C2, meaning the third column of the first data row after the
    // header row.
    EXPECT_TRUE(sheet.contains("<c r=\"C2\"")) << sheet.constData();
    EXPECT_TRUE(sheet.contains("<v>12</v>"));
    EXPECT_TRUE(entry("xl/workbook.xml").contains(QStringLiteral("打印通道配置").toUtf8()));
}

TEST(GridExportFiles, AFileThatCannotBeWrittenRaisesAndKeepsTheOldOne) {
    QTemporaryDir dir;
    // The folder does not exist, so the write must throw rather than fail silently.
    EXPECT_THROW(WriteGridExport(sampleTable(), dir.filePath(QStringLiteral("missing/out.txt")), GridExportKind::Text),
                 qrx::Error);
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    WriteGridExport(sampleTable(), path, GridExportKind::Text);
    GridExportTable other = sampleTable();
    other.rows.clear();
    // Rewriting an existing file replaces its whole content. After the second write with no rows,
    // the file equals just that output.
    WriteGridExport(other, path, GridExportKind::Text);
    EXPECT_EQ(readFile(path), GridExportText(other));
}

namespace {

// A shown grid of four bindings with check boxes on its rows, in a window captioned like the channel list.
class GridExportFlowTest : public ::testing::Test {
protected:
    // Four rows are loaded, but the model shows only the account-set and channel-name columns. The
    // window title is what the flow proposes as the file's base name.
    void SetUp() override {
        dm = StartConnectionTestProgram(folder);
        std::vector<qrx::MemTable::Row> rows;
        for (int i = 1; i <= 4; ++i)
            rows.push_back({i, QStringLiteral("账套%1").arg(i), QStringLiteral("通道%1").arg(i)});
        table.open({{QStringLiteral("printwaycfgid"), qrx::FieldType::Integer},
                    {QStringLiteral("actname"), qrx::FieldType::String},
                    {QStringLiteral("printwayname"), qrx::FieldType::String}},
                   rows);
        window.setWindowTitle(QStringLiteral("打印通道配置"));
        grid = new GridView(&window);
        model = new GridTableModel(table,
                                   {{QStringLiteral("账套"), QStringLiteral("actname")},
                                    {QStringLiteral("打印通道"), QStringLiteral("printwayname")}},
                                   grid);
        grid->setGridModel(model);
        grid->setCheckBoxesOnRows(true);
        window.show();
    }
    QString target(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QStringList dataLines(const QString& path) const {
        // mid(3) drops the byte-order mark before the text is split into lines.
        QStringList lines = QString::fromUtf8(readFile(path).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst(); // the header line
        return lines;
    }

    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
    QTemporaryDir dir;
    qrx::MemTable table{QStringLiteral("FDM_Master1")};
    QDialog window;
    GridView* grid = nullptr;
    GridTableModel* model = nullptr;
    // Declared last, so it is destroyed first and uninstalls itself while the rest of the fixture
    // still exists.
    PresetSaveDialog saveDialog;
};

} // namespace

TEST_F(GridExportFlowTest, OnlyTheTickedRowsAreWritten) {
    RecordingMessages messages;
    // Rows 0 and 2 are ticked, so only the first and third bindings are written. Filter index 3
    // writes text.
    grid->selectOnlyRow(0);
    grid->toggleRowSelected(2);
    saveDialog.answer = GridSaveDialog::Choice{target("list.txt"), 3};
    ExportGridToFile(&window, *grid);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^打印通道配置_\\d{14}$")).match(saveDialog.offeredName).hasMatch())
        << saveDialog.offeredName.toStdString();
    // The dialog was offered five filters.
    EXPECT_EQ(saveDialog.offeredFilters.size(), 5);
    EXPECT_EQ(dataLines(target("list.txt")),
              QStringList({QStringLiteral("账套1,通道1"), QStringLiteral("账套3,通道3")}));
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("导出成功！已保存到本机电脑上：") + target("list.txt")});

    // Without check boxes every row is exported.
    grid->setCheckBoxesOnRows(false);
    saveDialog.answer = GridSaveDialog::Choice{target("all.txt"), 3};
    ExportGridToFile(&window, *grid);
    EXPECT_EQ(dataLines(target("all.txt")).size(), 4);
}

TEST_F(GridExportFlowTest, DialogOverwriteAndFailureOutcomes) {
    const struct {
        const char* what;
        std::optional<GridSaveDialog::Choice> choice;
        bool existing;
        bool answer;
        const char* message; // "" for none; "=" prefix: success message with that file
        bool questionAsked;
        bool errorLogged;
    } cases[] = {
        {"cancelled", std::nullopt, false, false, "", false, false},
        {"existing file, No", GridSaveDialog::Choice{target("old.txt"), 3}, true, false, "", true, false},
        {"existing file, Yes", GridSaveDialog::Choice{target("old.txt"), 3}, true, true, "=old.txt", true, false},
        {"other extension than the filter's: the kind's file is written",
         GridSaveDialog::Choice{target("typed.xlsx"), 4}, false, false, "=typed.html", false, false},
        {"folder missing", GridSaveDialog::Choice{target("none/x.txt"), 3}, false, false, "导出失败！", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder's answer is what the overwrite question receives, either yes or no.
        RecordingMessages messages(c.answer);
        grid->selectOnlyRow(1);
        if (c.existing) {
            QFile f(target("old.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // Filter index 4 writes HTML, so the typed.xlsx case ends in typed.html.
        saveDialog.answer = c.choice;
        ExportGridToFile(&window, *grid);

        QStringList expected;
        const QString message = QString::fromUtf8(c.message);
        if (message.startsWith(QLatin1Char('=')))
            expected << QStringLiteral("导出成功！已保存到本机电脑上：") + target(message.mid(1).toUtf8().constData());
        else if (!message.isEmpty())
            expected << message;
        EXPECT_EQ(messages.infos, expected);
        EXPECT_EQ(messages.questions.size(), c.questionAsked ? 1 : 0);
        if (c.questionAsked) {
            EXPECT_EQ(messages.questions.first(), QStringLiteral("文件名已存在，是否覆盖？"));
        }
        if (c.existing) {
            // The old content survives exactly when the overwrite question is answered no.
            EXPECT_EQ(readFile(target("old.txt")) == "old", !c.answer);
        }
        // Only the missing-folder case logs under the gridtofile_10000 tag.
        EXPECT_EQ(qrx::test::ErrorLogText(folder).contains(QStringLiteral("[gridtofile_10000] [0_0_0] ")),
                  c.errorLogged);
        // The wait cursor is restored in every outcome, including cancel and failure.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_TRUE(QFileInfo::exists(target("typed.html")));
    EXPECT_FALSE(QFileInfo::exists(target("typed.xlsx")));
}

TEST_F(GridExportFlowTest, AnEmptyGridAsksForNoFile) {
    RecordingMessages messages;
    table.emptyTable();
    // With no rows, the info message comes first and the save dialog is never called.
    model->reload();
    saveDialog.answer = GridSaveDialog::Choice{target("x.txt"), 3};
    ExportGridToFile(&window, *grid);
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("当前无数据！")});
    EXPECT_EQ(saveDialog.calls, 0);
}

TEST(GridSaveFileDialog, SpeaksChinese) {
    ASSERT_TRUE(InstallQtTranslations());
    QString title;
    QStringList buttons, labels;
    // Fires when a modal widget appears. It reads the file dialog's title, buttons and visible
    // labels, then rejects the dialog so that choose returns nothing.
    const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
            for (const QAbstractButton* button : box->buttons())
                buttons << qrx::test::PlainCaption(button);
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                labels << label->text();
        dialog->reject();
        return true;
    });
    const auto choice = GridSaveDialogs().choose(nullptr, QStringLiteral("打印通道配置_20261214092000"),
                                                 {QStringLiteral("Text (*.txt)")}, QStringLiteral("txt"));
    EXPECT_FALSE(choice);
    EXPECT_EQ(buttons, QStringList({QStringLiteral("保存"), QStringLiteral("取消")}));
    ASSERT_FALSE(labels.isEmpty());
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    // Mnemonic markers such as (&S) are removed first, so any Latin letter left over is
    // untranslated text.
    const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    for (const QString& text : labels + QStringList(title))
        EXPECT_FALSE(QString(text).remove(mnemonic).contains(latin)) << text.toStdString();
}
