#include "core/PrintJournal.h"

#include "core/shared/ErrorLog.h"
#include "platform/DamagedFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const QString kFileName = QStringLiteral("PrintJournal.json");
const QString kLogCode = QStringLiteral("pr_print_10001");

bool writableFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QJsonObject toJson(const PrintJournal::Entry& e) {
    return {{QStringLiteral("server"), e.server},
            {QStringLiteral("accountid"), e.accountId},
            {QStringLiteral("billid"), e.billId},
            {QStringLiteral("opid"), e.operatorId},
            {QStringLiteral("flag1"), e.styleFlag1},
            {QStringLiteral("flag2"), e.styleFlag2},
            {QStringLiteral("billcode"), e.billCode},
            {QStringLiteral("printedat"), e.printedAt.toUTC().toString(Qt::ISODate)}};
}

std::optional<PrintJournal::Entry> fromJson(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    for (const char* key : {"accountid", "billid", "opid", "flag1", "flag2"})
        if (!o.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    if (!o.value(QStringLiteral("server")).isString() || !o.value(QStringLiteral("printedat")).isString())
        return std::nullopt;
    PrintJournal::Entry e;
    e.server = o.value(QStringLiteral("server")).toString();
    e.accountId = o.value(QStringLiteral("accountid")).toInt();
    e.billId = o.value(QStringLiteral("billid")).toInt();
    e.operatorId = o.value(QStringLiteral("opid")).toInt();
    e.styleFlag1 = o.value(QStringLiteral("flag1")).toInt();
    e.styleFlag2 = o.value(QStringLiteral("flag2")).toInt();
    e.billCode = o.value(QStringLiteral("billcode")).toString();
    e.printedAt = QDateTime::fromString(o.value(QStringLiteral("printedat")).toString(), Qt::ISODate);
    if (!e.printedAt.isValid())
        return std::nullopt;
    return e;
}

bool sameBill(const PrintJournal::Entry& e, const QString& server, int accountId, int billId) {
    return e.billId == billId && e.accountId == accountId && e.server == server;
}

} // namespace

PrintJournal::PrintJournal(QString programFolder, QString dataFolder)
    : m_programFolder(std::move(programFolder)), m_dataFolder(std::move(dataFolder)) {}

QString PrintJournal::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/qrx");
}

void PrintJournal::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_path = (writableFolder(m_programFolder) ? m_programFolder : m_dataFolder) + QLatin1Char('/') + kFileName;
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        WriteErrorLog(kLogCode, QStringLiteral("打印记录文件无法读取：") + m_path + QStringLiteral("（") +
                                    file.errorString() + QStringLiteral("）"));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    bool damaged = !doc.isObject() || !doc.object().value(QStringLiteral("bills")).isArray();
    if (!damaged) {
        for (const QJsonValue& value : doc.object().value(QStringLiteral("bills")).toArray()) {
            const auto entry = fromJson(value);
            damaged = damaged || !entry;
            if (entry)
                m_entries.push_back(*entry);
        }
    }
    if (damaged) {
        // Set aside, never in the way: the journal goes on with the entries that could be read.
        QString outcome;
        if (const auto aside = qrx::SetAsideDamagedFile(m_path))
            outcome = QStringLiteral("，已另存为 ") + *aside;
        else if (QFile::remove(m_path))
            outcome = QStringLiteral("，无法另存，已删除：") + m_path;
        else
            outcome = QStringLiteral("，无法另存或删除：") + m_path;
        if (error.error != QJsonParseError::NoError)
            outcome += QStringLiteral("（") + error.errorString() + QStringLiteral("）");
        WriteErrorLog(kLogCode, QStringLiteral("打印记录文件已损坏") + outcome);
    }
    const size_t before = m_entries.size();
    dropExpired();
    if (m_entries.size() != before || (damaged && !m_entries.empty()))
        save();
}

void PrintJournal::dropExpired() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::erase_if(m_entries, [&](const Entry& e) {
        const qint64 age = e.printedAt.secsTo(now);
        return age > kKeepSeconds || age < -kKeepSeconds; // a clock set back far keeps nothing for ever
    });
}

bool PrintJournal::write(const QString& path, const QByteArray& text, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    qrx::SafeFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    *error = file.errorString();
    return false;
}

// In the folder in use, else in the data folder, which is then used from now on.
bool PrintJournal::save() {
    QJsonArray bills;
    for (const Entry& e : m_entries)
        bills.append(toJson(e));
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("bills"), bills}}).toJson();
    QString error;
    if (write(m_path, text, &error))
        return true;
    QString failure = m_path + QStringLiteral("（") + error + QStringLiteral("）");
    const QString fallback = m_dataFolder + QLatin1Char('/') + kFileName;
    if (fallback != m_path) {
        if (write(fallback, text, &error)) {
            WriteErrorLog(kLogCode,
                          QStringLiteral("打印记录文件无法写入：") + failure + QStringLiteral("，改用 ") + fallback);
            QFile::remove(m_path); // a stale copy there would be read at the next start
            m_path = fallback;
            return true;
        }
        failure += QStringLiteral("；") + fallback + QStringLiteral("（") + error + QStringLiteral("）");
    }
    WriteErrorLog(kLogCode, QStringLiteral("打印记录文件无法写入：") + failure);
    if (m_failure == Failure::None) {
        m_failure = Failure::Unsaid;
        m_failureText = failure;
    }
    return false;
}

QString PrintJournal::takeUnsaidFailure() {
    std::lock_guard lock(m_mutex);
    if (m_failure != Failure::Unsaid)
        return {};
    m_failure = Failure::Said;
    return QStringLiteral("打印记录无法保存，回报失败的单据重启后可能重复打印！详细信息：") + m_failureText;
}

QString PrintJournal::path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

std::optional<PrintJournal::Entry> PrintJournal::find(const QString& server, int accountId, int billId) {
    std::lock_guard lock(m_mutex);
    load();
    dropExpired();
    for (const Entry& e : m_entries)
        if (sameBill(e, server, accountId, billId))
            return e;
    return std::nullopt;
}

std::vector<PrintJournal::Entry> PrintJournal::entries(const QString& server) {
    std::lock_guard lock(m_mutex);
    load();
    dropExpired();
    std::vector<Entry> out;
    for (const Entry& e : m_entries)
        if (e.server == server)
            out.push_back(e);
    return out;
}

bool PrintJournal::add(const Entry& entry) {
    std::lock_guard lock(m_mutex);
    load();
    std::erase_if(m_entries, [&](const Entry& e) { return sameBill(e, entry.server, entry.accountId, entry.billId); });
    m_entries.push_back(entry);
    dropExpired();
    return save();
}

bool PrintJournal::remove(const QString& server, int accountId, int billId) {
    std::lock_guard lock(m_mutex);
    load();
    const size_t before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry& e) { return sameBill(e, server, accountId, billId); });
    dropExpired();
    return m_entries.size() == before || save();
}
