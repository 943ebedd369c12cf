#include "setup/PrintWayDialogs.h"

#include "core/shared/Procedures.h"
#include "setup/TFrm_AA_PrintWayList.h"

void OpenPrintWayList(QWidget* owner) {
    auto* dialog = new TFrm_AA_PrintWayList(owner);
    dialog->exec();
    DeleteWhenJobsEnd(dialog);
}
