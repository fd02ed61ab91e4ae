/*
 * Collects failed messages by their id and turns them into one text grouped by cause. m_causes
 * holds the present cause of each message and gives the counts; m_order only decides in which
 * order the causes are listed.
 */
#include "importexport/importfailures.h"

#include "database/dbmanager.h"

void ImportFailures::notStored(const QStringList& messages)
{
    // Read once, before the loop, so that all messages of one call share a cause and end up in one
    // line of the text.
    const QString reason = DbManager::takeLastErrorText();
    const QString cause = reason.isEmpty() ? tr("The local database did not store it.")
                                           : tr("The local database refused it: %1.").arg(reason);
    for (const QString& message : messages) {
        add(message, cause);
    }
}

void ImportFailures::notRead(const QString& message)
{
    add(message, tr("It could not be read from its file, or its parts could not be saved."));
}

void ImportFailures::add(const QString& message, const QString& cause)
{
    // Replaces an earlier cause: a message that fails twice counts once, under its latest cause.
    m_causes.insert(message, cause);
    if (!m_order.contains(cause)) {
        m_order << cause;
    }
}

QString ImportFailures::text() const
{
    if (m_causes.isEmpty()) {
        return QString();
    }
    const auto messages = [](int n) { return n == 1 ? tr("1 message") : tr("%1 messages").arg(n); };
    QStringList lines { tr("%1 could not be imported:").arg(messages(m_causes.size())) };
    const QList<QString> causes = m_causes.values();
    for (const QString& cause : m_order) {
        const int n = int(causes.count(cause));
        // A cause stays in m_order after its last message was removed or got another cause; its
        // count is then 0 and its line is left out.
        if (n > 0) {
            lines << QStringLiteral("- %1 (%2)").arg(cause, messages(n));
        }
    }
    lines << tr("Nothing of them was stored. Run the import again to bring them in; if it keeps failing, check "
                "that the disk has free space.");
    return lines.join(QLatin1Char('\n'));
}
