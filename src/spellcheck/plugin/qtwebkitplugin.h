#pragma once

#include <QObject>
#include <QtWebKit/qwebkitplatformplugin.h>

// QtWebKit's platform plugin, linked statically: it offers the spell checker
// and nothing else. A program enables it with Q_IMPORT_PLUGIN(QtWebKitPlugin).
class QtWebKitPlugin : public QObject, public QWebKitPlatformPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qtwebkit.QtWebKit.QtWebKitPlugins")
    Q_INTERFACES(QWebKitPlatformPlugin)

public:
    bool supportsExtension(QWebKitPlatformPlugin::Extension extension) const override;
    // A new SpellCheck for the spell-checker extension, owned by the caller; null for any other.
    QObject* createExtension(QWebKitPlatformPlugin::Extension extension) const override;
};
