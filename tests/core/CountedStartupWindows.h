#pragma once

#include "core/Startup.h"

#include <functional>

// Start-up's windows for tests: counts them; the connection dialog does what the test gives it.
struct CountedStartupWindows final : StartupWindows {
    void showConnectionDialog() override {
        ++dialogs;
        if (connectionDialog)
            connectionDialog();
    }
    void createMainWindow() override { ++mainWindows; }

    std::function<void()> connectionDialog;
    int dialogs = 0;
    int mainWindows = 0;
};
