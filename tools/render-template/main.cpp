// qrx-render-template: renders a template over JSON data to PDF and PNG (a developer tool, not installed).
//
//   qrx-render-template TEMPLATE.fr3 [--data FILE.json] [--dataset NAME=FILE.json]... [--dpi N] [--out PREFIX]
//
// Writes PREFIX.pdf and PREFIX.png (PREFIX_1.png, PREFIX_2.png… for more pages); PREFIX defaults to the
// template's name. The engine's messages go to standard error.

#include "TemplateRender.h"
#include "platform/Error.h"
#include "report/render/ReportExport.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

using namespace qrx;

namespace {

QByteArray readFile(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
    return file.readAll();
}

void print(FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a report template over JSON data to PDF and PNG."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("template"), QStringLiteral("The .fr3 template."));
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("JSON object of data sets by name."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("dataset"), QStringLiteral("One data set: rows or FireDAC JSON."),
                      QStringLiteral("name=file")});
    parser.addOption({QStringLiteral("dpi"), QStringLiteral("Resolution of the PNG (96)."), QStringLiteral("dpi"),
                      QStringLiteral("96")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Prefix of the files written."), QStringLiteral("prefix")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString templateFile = parser.positionalArguments().front();
    try {
        tools::TemplateData data;
        for (const QString& file : parser.values(QStringLiteral("data")))
            data.addJson(readFile(file), QFileInfo(file).absolutePath());
        for (const QString& spec : parser.values(QStringLiteral("dataset"))) {
            const qsizetype equals = spec.indexOf(u'=');
            if (equals <= 0)
                throw Error(QStringLiteral("--dataset wants NAME=FILE, not %1").arg(spec));
            data.addDataSet(spec.left(equals), readFile(spec.mid(equals + 1)),
                            QFileInfo(spec.mid(equals + 1)).absolutePath());
        }
        report::TfrxReport report;
        const bool prepared = tools::prepareTemplate(report, templateFile, data);
        for (const QString& message : report.messages())
            print(stderr, message);
        if (!prepared)
            return 1;
        QString prefix = parser.value(QStringLiteral("out"));
        if (prefix.isEmpty())
            prefix = QFileInfo(templateFile).completeBaseName();
        report::exportPdf(report.PreparedPages(), prefix + QStringLiteral(".pdf"));
        print(stdout, prefix + QStringLiteral(".pdf"));
        const double dpi = parser.value(QStringLiteral("dpi")).toDouble();
        for (const QString& file : report::exportImages(report.PreparedPages(), prefix + QStringLiteral(".png"),
                                                        report::ImageFormat::Png, dpi > 0 ? dpi : 96))
            print(stdout, file);
    } catch (const Error& e) {
        print(stderr, e.message());
        return 1;
    }
    return 0;
}
