#pragma once

#include "core/RunLogKind.h"
#include "platform/Http.h"
#include "platform/MemTable.h"

#include <QString>
#include <atomic>
#include <mutex>

class TClt_DM1;

// What the style count and synchronisation show. The jobs call these from their own threads; the main window's
// implementation hands each call over to the user-interface thread and waits for it.
class StyleSyncUi {
public:
    virtual ~StyleSyncUi() = default;
    virtual void SetIndicator(int index, bool on) = 0;
    virtual void ShowSyncableCount(int count) = 0; // caption "可同步打印样式(" + count + ")"
    virtual void AddRunLog(RunLogKind kind, const QString& message) = 0;
    virtual void ShowWaitOverlay(bool show, const QString& text) = 0;
    virtual void ShowInfoMessage(const QString& text) = 0; // returns when the operator has closed the box
};

// Keeps the station's print styles (rows of printcfg and template files in the Print folder) in step with the
// server's list. The count loads the list ("PR_Warn/") into the style table and counts the styles missing here
// or newer on the server; the synchronisation installs those styles from the list of the last count.
//
// The count and the synchronisation are serialised with each other (they share the list and the client), and
// every statement on the print-style connection runs under the data module's print-style lock, so printing on
// the user-interface thread never meets them on that connection.
class StyleSync {
public:
    // client and styleList are the main window's NHP_Print and FDM_Print; they must outlive this object.
    StyleSync(StyleSyncUi& ui, TClt_DM1& dataModule, qrx::Http& client, qrx::MemTable& styleList);
    ~StyleSync(); // waits for the jobs it started
    StyleSync(const StyleSync&) = delete;
    StyleSync& operator=(const StyleSync&) = delete;

    // Start the jobs in the background (RunInBackground); the caller goes on at once.
    void StartRefreshSyncableCount();
    void StartSyncPrintStyles(bool forced);

    // The jobs themselves, run on the calling thread.
    void RefreshSyncableCount();
    void SyncPrintStyles();

    // Loads the style list and counts; a failure goes to the run log ("请配置服务器") and keeps the count reached.
    void CountSyncableStyles();
    bool ForceSync() const { return m_forceSync; }

    // What became of one template download: written, or failed with its error-log line kept or not.
    struct FileOutcome {
        bool written = false;
        bool logged = true;
        explicit operator bool() const { return written; }
    };

    // Fetches one template ("AA_GetFile/", fileflag "2") and writes it into the Print folder whole (the old file
    // stays when the write fails). Never raises; every other outcome (a refused name, a failed call, a reply
    // without an answer, no content, bad Base64, a file that cannot be written) is written to the error log
    // ("n_pc_common_10013").
    static FileOutcome DownloadStyleFile(qrx::Http& client, const QString& fileName);

    // The box that ends a synchronisation without an error of its own: success, or how many styles failed and where
    // their details are (or that the error log could not keep them).
    static QString SyncOutcomeText(int failed, int unlogged, const QString& errorLogFolder);

    // Waits until no job of this object runs; on the user-interface thread it keeps serving hand-overs meanwhile.
    void WaitForJobs();

private:
    struct LocalStyle;
    LocalStyle findLocal(const QString& column, const QVariant& key);
    bool needsSync(const LocalStyle& local) const;
    void appendLocal();
    void updateLocal(const LocalStyle& local);
    bool countStyles(); // false when the count failed

    StyleSyncUi& m_ui;
    TClt_DM1& m_dataModule;
    qrx::Http& m_client;
    qrx::MemTable& m_styleList;
    std::mutex m_jobMutex; // one count or synchronisation at a time
    std::atomic<int> m_syncableCount{0};
    std::atomic<bool> m_forceSync{false};
};
