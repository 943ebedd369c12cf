#include "platform/Registry.h"

#include "platform/DamagedFile.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include <mutex>
#include <utility>

namespace qrx {

namespace {

std::mutex g_noticeMutex;
QStringList g_notices; // damaged stores set aside, not yet taken by the caller

QString rootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegistryRoot::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegistryRoot::CurrentUser:
        break;
    }
    return QStringLiteral("HKEY_CURRENT_USER");
}

QString normalised(QString key) {
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key;
}

// The store: {"<ROOT>\key\path": {"value name": "text", ...}, ...}
class Store {
public:
    Store() : m_lock(Registry::storePath() + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(Registry::storePath()).absolutePath());
        m_lock.setStaleLockTime(10000);
        if (!m_lock.tryLock(5000))
            throw Error(m_lock.error() == QLockFile::LockFailedError
                            ? QStringLiteral("The registry store is locked: %1").arg(Registry::storePath())
                            : QStringLiteral("无法写入注册表文件 %1：无法创建锁文件").arg(Registry::storePath()));
        QFile file(Registry::storePath());
        if (!QFileInfo(file.fileName()).isFile())
            return; // none yet (or something in its way, which no write gets past either)
        // A store we cannot read must not be overwritten by an empty one.
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("无法读取注册表文件 %1：%2").arg(file.fileName(), file.errorString()));
        const QByteArray bytes = file.readAll();
        file.close();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (document.isObject())
            m_keys = document.object();
        else if (!bytes.trimmed().isEmpty())
            setAside(error.error == QJsonParseError::NoError ? QStringLiteral("不是对象") : error.errorString());
    }
    QJsonObject& keys() { return m_keys; }
    QString find(const QString& path) const {
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
            if (it.key().compare(path, Qt::CaseInsensitive) == 0)
                return it.key();
        return {};
    }
    void save() {
        WriteFileWhole(Registry::storePath(), QJsonDocument(m_keys).toJson(),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

private:
    // A damaged store is kept under another name for support, and the registry goes on empty.
    static void setAside(const QString& reason) {
        const QString path = Registry::storePath();
        const auto aside = SetAsideDamagedFile(path);
        if (!aside)
            throw Error(QStringLiteral("无法保留已损坏的注册表文件 %1").arg(path));
        const std::lock_guard lock(g_noticeMutex);
        g_notices << QStringLiteral("注册表文件 %1 已损坏（%2），已另存为 %3，注册表项从空白重新开始。")
                         .arg(path, reason, *aside);
    }

    QLockFile m_lock;
    QJsonObject m_keys;
};

} // namespace

QStringList Registry::takeDamageNotices() {
    const std::lock_guard lock(g_noticeMutex);
    return std::exchange(g_notices, {});
}

QString Registry::storePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/qrx/registry.json");
}

QString Registry::fullPath(const QString& key) const {
    const QString k = normalised(key);
    return k.isEmpty() ? rootName(m_root) : rootName(m_root) + QLatin1Char('\\') + k;
}

bool Registry::keyExists(const QString& key) const {
    Store store;
    return !store.find(fullPath(key)).isEmpty();
}

bool Registry::openKey(const QString& key, bool canCreate) {
    Store store;
    const QString path = fullPath(key);
    QString found = store.find(path);
    if (found.isEmpty()) {
        if (!canCreate)
            return false;
        // Create the key and every missing parent, as the registry does.
        const QStringList parts = normalised(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        QString partial = rootName(m_root);
        for (const QString& part : parts) {
            partial += QLatin1Char('\\') + part;
            if (store.find(partial).isEmpty())
                store.keys().insert(partial, QJsonObject());
        }
        store.save();
        found = path;
    }
    m_current = found;
    return true;
}

bool Registry::deleteKey(const QString& key) {
    Store store;
    const QString path = fullPath(key);
    const QString found = store.find(path);
    if (found.isEmpty())
        return false;
    const QString prefix = found + QLatin1Char('\\');
    for (const QString& k : store.keys().keys())
        if (k.compare(found, Qt::CaseInsensitive) == 0 || k.startsWith(prefix, Qt::CaseInsensitive))
            store.keys().remove(k);
    store.save();
    if (m_current && m_current->startsWith(found, Qt::CaseInsensitive))
        m_current.reset();
    return true;
}

void Registry::writeString(const QString& name, const QString& value) {
    if (!m_current)
        throw Error(QStringLiteral("No registry key is open"));
    Store store;
    const QString found = store.find(*m_current);
    if (found.isEmpty())
        throw Error(QStringLiteral("The registry key %1 was deleted").arg(*m_current));
    QJsonObject values = store.keys().value(found).toObject();
    for (const QString& k : values.keys())
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            values.remove(k);
    values.insert(name, value);
    store.keys().insert(found, values);
    store.save();
}

std::optional<QString> Registry::readString(const QString& name) const {
    if (!m_current)
        return std::nullopt;
    Store store;
    const QJsonObject values = store.keys().value(store.find(*m_current)).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return std::nullopt;
}

bool Registry::deleteValue(const QString& name) {
    if (!m_current)
        return false;
    Store store;
    const QString found = store.find(*m_current);
    QJsonObject values = store.keys().value(found).toObject();
    bool removed = false;
    for (const QString& k : values.keys())
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            values.remove(k);
            removed = true;
        }
    if (removed) {
        store.keys().insert(found, values);
        store.save();
    }
    return removed;
}

} // namespace qrx
