#include "report/ui/PreviewPrompts.h"

#include "report/print/ReportPrinter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace qrx::report {
namespace {

class DialogPrompts : public PreviewPrompts {
public:
    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestedName,
                         const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
    }
    bool askPrinter(QPrinter& printer, int pageCount, QWidget* parent) override {
        return runPrintDialog(printer, pageCount, parent);
    }
    void showError(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, QStringLiteral("提示"), text);
    }
};

PreviewPrompts* installed = nullptr;

} // namespace

PreviewPrompts& previewPrompts() {
    static DialogPrompts dialogs;
    return installed ? *installed : dialogs;
}

void installPreviewPrompts(PreviewPrompts* prompts) {
    installed = prompts;
}

} // namespace qrx::report
