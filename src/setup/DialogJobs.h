#pragma once

#include "platform/Jobs.h"

#include <QPointer>
#include <QWidget>

// The background jobs of one dialog. A job is started like RunInBackground (a detached thread the starter keeps
// no handle of) and works on its dialog's members, so the dialog must outlive it: closing hands the dialog to
// deleteWhenIdle, which deletes it at once when no job runs, or else as soon as the last one has ended.
// All members are used on the user-interface thread only; a job's end is handed over to it.
class DialogJobs {
public:
    explicit DialogJobs(QWidget* dialog) : m_dialog(dialog) {}
    DialogJobs(const DialogJobs&) = delete;
    DialogJobs& operator=(const DialogJobs&) = delete;

    template <class Obj> void start(Obj* obj, void (Obj::*job)()) {
        ++m_running;
        qrx::startDetachedJob([this, obj, job] {
            try {
                (obj->*job)();
            } catch (...) {
                // each job reports its own failures
            }
            qrx::runOnUiThread([this] { ended(); });
        });
    }

    int running() const { return m_running; }

    void deleteWhenIdle() {
        if (m_running == 0) {
            delete m_dialog.data();
            return;
        }
        m_deletePending = true;
        // Out of its owner's hands, so that deleting the owner cannot take it away under the job.
        if (m_dialog) {
            m_dialog->hide();
            m_dialog->setParent(nullptr);
        }
    }

private:
    void ended() {
        if (--m_running == 0 && m_deletePending && m_dialog)
            m_dialog->deleteLater();
    }

    QPointer<QWidget> m_dialog;
    int m_running = 0;
    bool m_deletePending = false;
};
