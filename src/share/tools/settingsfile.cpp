/*
 * Collects changes in memory and looks values up in three places, newest first: this object's own
 * changes, the values SettingsWriter holds for the path, then the file. The destructor hands the
 * changes over or, when that is refused, writes them itself.
 */
#include "share/tools/settingsfile.h"

#include "share/tools/inisettings.h"
#include "share/tools/settingswriter.h"

#include <QSettings>

SettingsFile::SettingsFile(const QString& path)
    : m_path(path)
{
}

SettingsFile::~SettingsFile()
{
    if (m_changes.isEmpty() || SettingsWriter::hand(m_path, m_changes)) {
        return;
    }
    QSettings& settings = file();
    // Written in the order set, so the last value of a key set twice wins.
    for (const auto& change : qAsConst(m_changes)) {
        settings.setValue(change.first, change.second);
    }
    // QSettings saves as it goes.
}

QSettings& SettingsFile::file() const
{
    // Opened on first use, so an object served by the writer alone never reads the file.
    if (!m_file) {
        m_file = std::make_unique<QSettings>(m_path, IniSettings::format());
    }
    return *m_file;
}

QString SettingsFile::fullKey(const QString& key) const
{
    return m_group.isEmpty() ? key : m_group + QLatin1Char('/') + key;
}

QVariant SettingsFile::value(const QString& key, const QVariant& fallback) const
{
    const QString name = fullKey(key);
    for (auto change = m_changes.crbegin(); change != m_changes.crend(); ++change) {
        if (change->first == name) {
            return change->second;
        }
    }
    QVariant held;
    if (SettingsWriter::held(m_path, name, &held)) {
        // The writer holds the values of the whole file, so an invalid one means the key is absent
        // and the file need not be asked.
        return held.isValid() ? held : fallback;
    }
    return file().value(name, fallback);
}

bool SettingsFile::contains(const QString& key) const
{
    const QString name = fullKey(key);
    for (const auto& change : m_changes) {
        if (change.first == name) {
            return true;
        }
    }
    QVariant held;
    if (SettingsWriter::held(m_path, name, &held)) {
        return held.isValid();
    }
    return file().contains(name);
}

void SettingsFile::setValue(const QString& key, const QVariant& value)
{
    m_changes << qMakePair(fullKey(key), value);
}

void SettingsFile::beginGroup(const QString& group)
{
    m_group = fullKey(group);
}

void SettingsFile::endGroup()
{
    // Drops the last part: a/b becomes a, and a becomes empty.
    const int slash = m_group.lastIndexOf(QLatin1Char('/'));
    m_group = slash < 0 ? QString() : m_group.left(slash);
}
