// locale_probe FOLDER: starts as the program does (the Chinese locale, then the application object) under whatever
// locale its environment names, and prints what the operator and the program's files would see, one "key=value"
// per line: the program's save dialog (Qt's own file dialog) on FOLDER (its file "sample.xlsx", its folder "sub"), and
// the texts whose format is fixed (error log, run log, report display formats, a server request). Also saves the dialog
// as FOLDER/file-dialog.png.
#include "core/AppState.h"
#include "core/PrintLog.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/QtTranslations.h"
#include "platform/Json.h"
#include "platform/ProcessLocale.h"
#include "report/expr/DateFormat.h"
#include "report/expr/NumberFormat.h"
#include "setup/GridSaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

namespace {

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    qrx::UseChineseLocale();
    QApplication app(argc, argv);
    InstallQtTranslations();
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);

    // The program's own save dialog (the grid export's), read while it is open.
    const QString file = QDir(folder).filePath(QStringLiteral("sample.xlsx"));
    int status = 3;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        auto* list = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!model || !list || !model->index(file).isValid() || !model->index(QDir(folder).filePath("sub")).isValid())
            return;
        reader.stop();
        dialog->resize(900, 500);
        QTest::qWait(500);
        const QModelIndex row = model->index(file);
        const QModelIndex sub = model->index(QDir(folder).filePath(QStringLiteral("sub")));
        print("dialog-size", model->index(row.row(), 1, row.parent()).data().toString());
        print("dialog-date", model->index(row.row(), 3, row.parent()).data().toString());
        print("dialog-folder-type", model->index(sub.row(), 2, sub.parent()).data().toString());
        // Every text of the size, kind and date columns fits its column (within the cell's margins of 3 pixels).
        QStringList cut;
        for (int column : {1, 2, 3})
            for (const QModelIndex& i : {row, sub}) {
                const QString text = model->index(i.row(), column, i.parent()).data().toString();
                if (list->fontMetrics().horizontalAdvance(text) + 6 > list->columnWidth(column))
                    cut << text;
            }
        print("dialog-cut", cut.join(QLatin1Char('|')));
        dialog->grab().save(QDir(folder).filePath(QStringLiteral("file-dialog.png")));
        dialog->reject();
        status = 0;
    });
    reader.start(50);
    QDir::setCurrent(folder);
    GridSaveDialogs().choose(nullptr, QDir(folder).filePath(QStringLiteral("打印通道配置_20261214174932")),
                             {QStringLiteral("Excel2007 文件(*.xlsx)")}, QStringLiteral("XLSX"));
    if (status != 0)
        return status;

    const QDateTime when(QDate(2026, 12, 14), QTime(17, 49, 32));
    print("run-log-time", RunLogTimeText(when));
    print("report-float", qrx::report::FormatFloat(QStringLiteral("#,##0.00"), 1234567.891));
    print("report-date", qrx::report::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), when));
    print("report-date-text", qrx::report::DateTimeToText(when));
    print("report-text", qrx::report::FormatText(QStringLiteral("%.2f|%d"), {1234.5, 42}));
    print("request", QString::fromUtf8(qrx::RequestEnvelope().addNumber(QStringLiteral("srvver"), 5.5).toUtf8()));
    Program.AppDir = folder;
    WriteErrorLog(-1, 0, QStringLiteral("A_10000"), QStringLiteral("本地查询失败"));
    const QDir logs(QDir(folder).filePath(QStringLiteral("ErrorLog")));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile log(logs.filePath(name));
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = log.readAll();
            QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
            print("error-log", text.remove(QChar(0xFEFF)).trimmed());
        }
    }
    return 0;
}
