#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// A settings file of the client (IniSettings' format), read and written as through QSettings but
// never synced on the caller's thread: QSettings saves a file through a lock file and an atomic
// save, each synced (one sync took 645 ms on a busy disk), and the window's thread saved the
// layout file at every close of a compose window. What is set goes, when the object goes, to the
// running SettingsWriter, which saves it on a thread of its own; every SettingsFile of the process
// reads the new values from then on, saved or not. Without a writer running, the object saves the
// file itself as it goes, as QSettings would.
class SettingsFile
{
public:
    explicit SettingsFile(const QString& path);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Keys named after this are in the group, as with QSettings.
    void beginGroup(const QString& group);
    void endGroup();

private:
    QString fullKey(const QString& key) const;
    QSettings& file() const;

    const QString m_path;
    QString m_group;
    // What was set, in the order set.
    QList<QPair<QString, QVariant>> m_changes;
    mutable std::unique_ptr<QSettings> m_file;
};
