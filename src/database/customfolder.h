#pragma once

#include "database/record.h"

#include <QString>

// A folder of the user's own within one account (custom_folder); messages are
// filed in it through their custom_folder_id.
class CustomFolder : public Record
{
public:
    static const QString m_selectByProfileQuery;
    static const QString m_selectByIdQuery;
    static const QString m_selectByNameQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteByProfileQuery;
    // Moves every message of a folder into or out of Trash.
    static const QString m_setEmailsDeleteStateQuery;

    CustomFolder();
    CustomFolder(int profileId, const QString& name);
    CustomFolder(int id, int profileId, const QString& name);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

private:
    int m_profileId;
    QString m_name;
};
