#pragma once

#include <QDateTime>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// The bills this station printed whose report to the server ("PR_Update/") has not gone through, so that a bill
// the server offers again is reported again instead of printed twice. A bill enters as soon as the printer has
// taken it, before its report is sent, so that a kill while the report is under way leaves its trace. Kept in
// PrintJournal.json in the program folder, or in the user's data folder (~/.local/share/qrx) where the program
// folder cannot be written, so that it survives a restart. Entries leave once reported or a day after printing.
// Every change is written at once and atomically (a new file renamed over the old); a file that cannot be read is
// set aside under another name and logged, and the journal starts empty. Never raises; the printing (user-interface
// thread) and the service loop, which sends owed reports again, use it alike.
class PrintJournal {
public:
    struct Entry {
        QString server; // "host:port"
        int accountId = 0;
        int billId = 0;
        int operatorId = 0;
        int styleFlag1 = 0; // the style's flags, sent again with the report
        int styleFlag2 = 0;
        QString billCode;
        QDateTime printedAt; // UTC
    };

    static constexpr int kKeepSeconds = 24 * 60 * 60;

    // programFolder: where the journal lives when it can be written there; dataFolder: the fallback.
    PrintJournal(QString programFolder, QString dataFolder);
    // The user's data folder of the program (~/.local/share/qrx).
    static QString defaultDataFolder();

    std::optional<Entry> find(const QString& server, int accountId, int billId);
    // The entries of one server, oldest first.
    std::vector<Entry> entries(const QString& server);
    // False when the journal could be written in neither folder (the failure is in the error log).
    bool add(const Entry& entry);
    bool remove(const QString& server, int accountId, int billId);
    // Once per run, after the first write that failed in both folders: what the operator is told. Empty otherwise.
    QString takeUnsaidFailure();

    // The file in use, once the journal has been read.
    QString path() const;

private:
    void load();
    bool write(const QString& path, const QByteArray& text, QString* error);
    void dropExpired();
    bool save();

    QString m_programFolder;
    QString m_dataFolder;
    mutable std::mutex m_mutex;
    QString m_path;
    bool m_loaded = false;
    std::vector<Entry> m_entries;
    enum class Failure { None, Unsaid, Said } m_failure = Failure::None;
    QString m_failureText;
};
