#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qrx {

enum class RegistryRoot { LocalMachine, ClassesRoot, CurrentUser };

// A registry of keys and string values kept in a file of ours (XDG config folder, "qrx/registry.json").
// Key paths use "\" and match case-insensitively; the value name "" is the key's default value.
// Every call reads and writes the file under a lock, so two processes see each other's changes.
class Registry {
public:
    explicit Registry(RegistryRoot root) : m_root(root) {}

    static QString storePath();
    // A store that does not read as JSON is renamed to "registry.json.damaged-<time>" and the registry goes on
    // empty; this returns (and forgets) one text per store set aside since the last call, for the error log.
    static QStringList takeDamageNotices();

    bool keyExists(const QString& key) const;
    // Opens a key for the value calls; creates it (and its parents) when asked. Returns false when missing.
    bool openKey(const QString& key, bool canCreate);
    void closeKey() { m_current.reset(); }
    bool deleteKey(const QString& key); // with its subkeys

    void writeString(const QString& name, const QString& value); // on the open key
    std::optional<QString> readString(const QString& name) const;
    bool deleteValue(const QString& name);

private:
    QString fullPath(const QString& key) const;

    RegistryRoot m_root;
    std::optional<QString> m_current;
};

} // namespace qrx
