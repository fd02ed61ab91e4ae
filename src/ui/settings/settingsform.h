#pragma once

// kPropertyProfileId: the key page shares the property with the key managers.
#include "share/keystore/keystoreobserver.h"

#include <QObject>
#include <QVariant>

// What the settings dialog and its pages share: the dynamic properties by which the dialog finds
// a page and the page knows its account, and the kinds of pages.

constexpr char kPropertyWidgetId[] = "widgetId";
constexpr char kPropertyIsChanged[] = "isChanged";

enum SettingsFormId : int {
    AccountIdentityFormId = 1,
    ServerSettingsFormId = 2,
    ManageKeysFormId = 3,
    AuthenticationFormId = 4,
    OtherSettingsFormId = 5
};

// Same numbers as ConnectionSettings::Direction.
enum ConnectionDirection : int { IncomingConnection = 0, OutgoingConnection = 1 };

inline int pageProfileId(const QObject* page)
{
    return page->property(kPropertyProfileId).toInt();
}

inline int pageWidgetId(const QObject* page)
{
    return page->property(kPropertyWidgetId).toInt();
}

class QString;

// The warning after a failed connection test: the account, then the test's failure text (the
// cause first, then what to do), and `proceed` under it.
void showConnectionWarning(const QString& account, const QString& failure, const QString& proceed);
