#pragma once

#include <QMetaObject>
#include <QPointer>
#include <memory>

class StyleSync;
class StyleSyncUi;
class TFrm_Main;

// Binds the print-style count and synchronisation to the main window: installs TFrm_Main::openers().syncableCount
// and .syncStyles (the synchronisation asks its question first), and shows what the jobs report on the window,
// handed over to the user-interface thread. Make it before the main window; it waits for its jobs when the
// application quits and when it ends, so no job outlives the window's client and style table.
class MainStyleSync {
public:
    MainStyleSync();
    ~MainStyleSync();
    MainStyleSync(const MainStyleSync&) = delete;
    MainStyleSync& operator=(const MainStyleSync&) = delete;

    // Waits for running jobs and lets go of the window.
    void shutdown();
    StyleSync* styleSync() const { return m_sync.get(); }

private:
    StyleSync* forWindow(TFrm_Main* window); // nullptr without a data module

    QPointer<TFrm_Main> m_window;
    std::unique_ptr<StyleSyncUi> m_ui;
    std::unique_ptr<StyleSync> m_sync;
    QMetaObject::Connection m_quitConnection;
};
