#pragma once

#include <QList>

#include <utility>

// Fields that several engine events share. An event derives from EventBase first and from
// these next to it, so the meta-object chain stays event class -> EventBase.

class ProfileIdField
{
public:
    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }

private:
    int m_profileId = 0;
};

class EmailIdField
{
public:
    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }

private:
    int m_emailId = 0;
};

class EmailIdListField
{
public:
    QList<int> emailIdList() const { return m_emailIdList; }
    void setEmailIdList(QList<int> emailIdList) { m_emailIdList = std::move(emailIdList); }

private:
    QList<int> m_emailIdList;
};

// A new event of the same class with the given field groups copied from source.
template<typename Event, typename... Fields> Event* cloneWithFields(const Event& source)
{
    auto* event = new Event();
    ((static_cast<Fields&>(*event) = static_cast<const Fields&>(source)), ...);
    return event;
}
