#pragma once

#include "core/ui/TFrm_Main.h"

// For tests of the main window alone: counts the print service's start/stop jobs and runs none (the service is
// tested on its own).
struct CountedServiceJobs final : ServiceJobs {
    void startStopService(TFrm_Main&) override { ++count; }
    int count = 0;
};
