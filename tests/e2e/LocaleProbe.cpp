// locale_probe FOLDER: starts as the program does (the Chinese locale, then the application object) under whatever
// locale its environment names, and prints what the operator and the program's files would see, one "key=value"
// per line: Qt's own file dialog on FOLDER (its file "sample.txt"), and the texts whose format is fixed (error log,
// run log, report display formats, a server request). Also saves the dialog as FOLDER/file-dialog.png.
#include "core/AppState.h"
#include "core/PrintLog.h"
#include "core/shared/ErrorLog.h"
#include "platform/Json.h"
#include "platform/ProcessLocale.h"
#include "report/expr/DateFormat.h"
#include "report/expr/NumberFormat.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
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
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);

    QFileDialog dialog(nullptr, QStringLiteral("导出数据"), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(900, 500);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    const QString file = QDir(folder).filePath(QStringLiteral("sample.txt"));
    if (!model || !QTest::qWaitFor(
                      [&] { return model->index(file).isValid() && model->rowCount(model->index(folder)) > 0; }, 20000))
        return 3;
    QTest::qWait(300);
    const QModelIndex row = model->index(file);
    print("dialog-size", model->index(row.row(), 1, row.parent()).data().toString());
    print("dialog-date", model->index(row.row(), 3, row.parent()).data().toString());
    dialog.grab().save(QDir(folder).filePath(QStringLiteral("file-dialog.png")));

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
