#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <memory>

class StyleSync;
class StyleSyncUi;
class TFrm_Main;

// The print-style count and synchronisation of the main window: attach connects the window's commands (the
// synchronisation asks its question first) and starts the first count; what the jobs report shows on the window,
// handed over to the user-interface thread. It waits for its jobs when the application quits and when it ends,
// so no job outlives the window's client and style table.
class MainStyleSync {
public:
    MainStyleSync();
    ~MainStyleSync();
    MainStyleSync(const MainStyleSync&) = delete;
    MainStyleSync& operator=(const MainStyleSync&) = delete;

    // Connects the window's count and synchronisation commands here and starts the first count.
    void attach(TFrm_Main& window);
    void refreshSyncableCount(TFrm_Main& window);
    // Asks the ordinary or the forced synchronisation's question; Yes starts it.
    void syncStyles(TFrm_Main& window, bool forced);
    // Waits for running jobs and lets go of the window.
    void shutdown();

private:
    StyleSync* forWindow(TFrm_Main* window); // nullptr without a data module

    QPointer<TFrm_Main> m_window;
    std::unique_ptr<StyleSyncUi> m_ui;
    std::unique_ptr<StyleSync> m_sync;
    QMetaObject::Connection m_quitConnection;
    QList<QMetaObject::Connection> m_windowConnections;
};
