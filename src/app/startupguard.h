#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Guards the creation of the application object: Qt's messages meanwhile are held back,
// and a fatal one (no display to connect to) becomes one clear line and exit code 1
// instead of an abort. release() hands the held messages to the log.
class StartupGuard
{
public:
    StartupGuard();
    ~StartupGuard();

    void release();

    static const char* noDisplayText();

private:
    Q_DISABLE_COPY(StartupGuard)

    struct Held
    {
        QtMsgType type;
        QString text;
    };

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    static StartupGuard* s_active;
    QtMessageHandler m_previous = nullptr;
    QList<Held> m_held;
};
