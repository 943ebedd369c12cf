#include "setup/MaintenanceDialogs.h"

#include "core/TClt_DM1.h"
#include "core/ui/TFrm_Main.h"
#include "setup/TFrm_About.h"
#include "setup/TFrm_PC_UpdateVer.h"
#include "setup/TFrm_PR_PrintCfgList.h"

#include <memory>

void OpenPrintCfgList(QWidget* owner) {
    if (!Clt_DM1)
        return;
    auto dialog = std::make_unique<TFrm_PR_PrintCfgList>(*Clt_DM1, owner);
    dialog->exec();
}

void OpenUpdateVersion(TFrm_Main* window) {
    auto dialog = std::make_unique<TFrm_PC_UpdateVer>(window);
    QObject::connect(dialog.get(), &TFrm_PC_UpdateVer::programExitRequested, window, &TFrm_Main::onExitCommand);
    dialog->exec();
}

void OpenAbout(QWidget* owner) {
    auto dialog = std::make_unique<TFrm_About>(owner);
    dialog->exec();
}
