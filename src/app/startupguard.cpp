/*
 * The constructor puts a static handler in front of Qt's messages, and that handler finds its
 * guard through s_active. Messages queue in m_held until release() restores the earlier handler
 * and replays them in order.
 */
#include "app/startupguard.h"

#include <cstdio>
#include <cstdlib>

StartupGuard* StartupGuard::s_active = nullptr;

StartupGuard::StartupGuard()
{
    s_active = this;
    m_previous = qInstallMessageHandler(&StartupGuard::handler);
}

StartupGuard::~StartupGuard()
{
    release();
}

const char* StartupGuard::noDisplayText()
{
    return "BrevantMailClient: cannot open a window: no display is available "
           "(start it in a desktop session, or on a machine without one under xvfb-run -a)";
}

void StartupGuard::release()
{
    // Makes a repeated call harmless: the destructor's, after an explicit release(), stops here.
    if (s_active != this) {
        return;
    }
    // Detached before the replay, so nothing is added to the list while it is walked.
    s_active = nullptr;
    qInstallMessageHandler(m_previous);
    const QMessageLogContext context;
    for (const Held& held : qAsConst(m_held)) {
        if (m_previous) {
            m_previous(held.type, context, held.text);
        }
    }
    m_held.clear();
}

void StartupGuard::handler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", noDisplayText());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (s_active) {
        s_active->m_held.append({ type, text });
    }
}
