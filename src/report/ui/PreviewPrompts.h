#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace qrx::report {

// What the preview asks the operator (file names, the print dialog) and how it shows a failure; one replaceable
// object, so tests preset the answers and no modal dialog blocks them.
class PreviewPrompts {
public:
    virtual ~PreviewPrompts() = default;
    // The file to export to; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestedName,
                                 const QString& filter) = 0;
    // The print dialog on a set-up printer; false when cancelled.
    virtual bool askPrinter(QPrinter& printer, int pageCount, QWidget* parent) = 0;
    virtual void showError(QWidget* parent, const QString& text) = 0;
};

// The prompts in use (user-interface thread); install(nullptr) restores the real dialogs.
PreviewPrompts& previewPrompts();
void installPreviewPrompts(PreviewPrompts* prompts);

} // namespace qrx::report
