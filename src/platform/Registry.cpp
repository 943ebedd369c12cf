#include "Registry.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace qrx {

namespace {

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
            throw Error(QStringLiteral("The registry store is locked: %1").arg(Registry::storePath()));
        QFile file(Registry::storePath());
        if (file.open(QIODevice::ReadOnly))
            m_keys = QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject& keys() { return m_keys; }
    QString find(const QString& path) const {
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
            if (it.key().compare(path, Qt::CaseInsensitive) == 0)
                return it.key();
        return {};
    }
    void save() {
        QSaveFile file(Registry::storePath());
        if (!file.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Cannot write the registry store: %1").arg(file.errorString()));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(m_keys).toJson());
        if (!file.commit())
            throw Error(QStringLiteral("Cannot write the registry store: %1").arg(file.errorString()));
    }

private:
    QLockFile m_lock;
    QJsonObject m_keys;
};

} // namespace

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

QStringList Registry::subKeys(const QString& key) const {
    Store store;
    const QString prefix = fullPath(key) + QLatin1Char('\\');
    QStringList result;
    for (const QString& k : store.keys().keys())
        if (k.startsWith(prefix, Qt::CaseInsensitive) && !k.mid(prefix.size()).contains(QLatin1Char('\\')))
            result << k.mid(prefix.size());
    return result;
}

} // namespace qrx
