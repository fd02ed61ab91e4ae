/*
 * Prepares a QWebPage for message content: it fixes the page's settings, has link clicks reported
 * instead of followed, and routes requests through a NetworkAccessManager. The view overload hands
 * over to the page overload, which does the work and returns the manager so that the caller can
 * change its block state later. accessManager finds that manager again from the page. A null view
 * or page gives null.
 */
#include "ui/common/messageviewsettings.h"

#include "secure/networkaccessmanager.h"

#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

NetworkAccessManager* MessageViewSettings::apply(QWebView* view)
{
    return view ? apply(view->page()) : nullptr;
}

NetworkAccessManager* MessageViewSettings::apply(QWebPage* page)
{
    if (!page) {
        return nullptr;
    }
    applySettings(page->settings());
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    page->setForwardUnsupportedContent(false);
    auto manager = new NetworkAccessManager(page);
    // Blocking is on before the page gets the manager, so no request of the page goes through it
    // unblocked.
    manager->setBlockState(true);
    page->setNetworkAccessManager(manager);
    return manager;
}

// Each attribute is set on the page's own settings, because one left unset would follow the global
// QWebSettings. XSSAuditingEnabled and WebSecurityEnabled are true since, unlike the others, they
// restrict the page. The pointer must not be null.
void MessageViewSettings::applySettings(QWebSettings* settings)
{
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebSettings::JavascriptCanCloseWindows, false);
    settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::XSSAuditingEnabled, true);
    settings->setAttribute(QWebSettings::WebSecurityEnabled, true);
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebSettings::MediaEnabled, false);
    settings->setAttribute(QWebSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
    settings->setAttribute(QWebSettings::WebGLEnabled, false);
    settings->setAttribute(QWebSettings::NotificationsEnabled, false);
    settings->setAttribute(QWebSettings::WebAudioEnabled, false);
}

NetworkAccessManager* MessageViewSettings::accessManager(QWebPage* page)
{
    return page ? qobject_cast<NetworkAccessManager*>(page->networkAccessManager()) : nullptr;
}
