#pragma once

#include "TestFolder.h"
#include "core/AppState.h"
#include "core/TClt_DM1.h"

#include <memory>

// The program state of the connection tests: defaults, the test folder as program folder, and a data module
// with pools on the folder's databases.
inline std::unique_ptr<TClt_DM1> StartConnectionTestProgram(const qrx::test::TestFolder& folder) {
    resetAppState();
    Program.AppDir = folder.path();
    Pools.PoolConCfg = QStringLiteral("test_Pool_Clt_ConCfg_1.3");
    Pools.PoolGridCfg = QStringLiteral("test_Pool_Clt_GridCfg_1.3");
    Pools.PoolPrintCfg = QStringLiteral("test_Pool_Clt_PrintCfg_1.3");
    auto dm = std::make_unique<TClt_DM1>();
    Clt_DM1 = dm.get();
    return dm;
}
