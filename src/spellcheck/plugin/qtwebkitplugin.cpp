/*
 * Answers QtWebKit's requests for extensions: both methods accept the spell checker alone, and
 * each creation makes a new, parentless object.
 */
#include "qtwebkitplugin.h"

#include "spellcheck.h"

bool QtWebKitPlugin::supportsExtension(QWebKitPlatformPlugin::Extension extension) const
{
    return extension == QWebKitPlatformPlugin::SpellChecker;
}

QObject* QtWebKitPlugin::createExtension(QWebKitPlatformPlugin::Extension extension) const
{
    if (extension != QWebKitPlatformPlugin::SpellChecker) {
        return nullptr;
    }
    return new SpellCheck();
}
