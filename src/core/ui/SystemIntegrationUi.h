#pragma once

#include <memory>

class TFrm_Main;

// The autostart switch on the main window: mode 0 queries, any other mode toggles (SetAutoStart of
// SystemIntegration.h with the program's own path). The "开机启动" check mark follows the state reached. The
// window's constructor calls it with mode 0.
int SetAutoStart(TFrm_Main* window, int mode);

// "开机启动": toggles and tells the result ("设置开机【启动】成功！", "设置开机【不启动】成功！" or "设置失败！").
void toggleAutoStart(TFrm_Main* window);
// "加入右键": flips the setting by its check mark and says "设置成功！" (a config.ini that cannot be written is
// reported instead and changes nothing).
void toggleDesktopMenu(TFrm_Main* window);

// The three system services of the main window: attach connects "开机启动", "加入右键" and "刷新电脑时间" (the
// clock job runs in the background). It waits for a running clock job when the application quits and when it
// ends.
class MainSystemIntegration {
public:
    MainSystemIntegration();
    ~MainSystemIntegration();
    MainSystemIntegration(const MainSystemIntegration&) = delete;
    MainSystemIntegration& operator=(const MainSystemIntegration&) = delete;

    // Connects the window's three system commands here.
    void attach(TFrm_Main& window);
    // Starts RefreshClockSntp in the background for the window.
    void refreshClock(TFrm_Main* window);
    // Waits until no clock job runs; a job that ends meanwhile shows no message.
    void shutdown();

    struct Jobs;

private:
    std::shared_ptr<Jobs> m_jobs;
};
