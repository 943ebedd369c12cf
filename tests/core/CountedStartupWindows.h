#pragma once

#include "core/Startup.h"

#include <functional>

// Start-up's windows for tests: counts them; the connection dialog does what the test gives it.
struct CountedStartupWindows final : StartupWindows {
    bool showConnectionDialog() override {
        ++dialogs;
        return connectionDialog && connectionDialog();
    }
    void createMainWindow() override { ++mainWindows; }

    std::function<bool()> connectionDialog; // true: it connected
    int dialogs = 0;
    int mainWindows = 0;
};
