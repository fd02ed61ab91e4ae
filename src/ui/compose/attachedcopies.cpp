/*
 * Makes copies of attached files through Manager and remembers their paths in a set. What is still
 * in the set at destruction is handed to HeldFiles for removal.
 */
#include "ui/compose/attachedcopies.h"

#include "engine/manager.h"
#include "share/tools/heldfiles.h"
#include "share/tools/log/logger.h"

#include <QFile>
#include <QFileInfo>

static Log::Logger l("AttachedCopies");

AttachedCopies::~AttachedCopies()
{
    // A store under way that copies from one keeps it until it is done (HeldFiles).
    for (const QString& copy : qAsConst(m_copies)) {
        HeldFiles::remove(copy);
    }
}

QString AttachedCopies::add(const QString& source)
{
    if (!QFileInfo(source).isFile()) {
        l.warn(nullptr) << "Not a file, not attached:" << source;
        return QString();
    }
    bool copied = false;
    const QString copy = Manager::instance()->copyFiles(source, &copied);
    if (!copied) {
        l.error(nullptr) << "Cannot copy file from" << source << " to" << copy;
        // The failed copy is not in m_copies yet, so the destructor would not remove what was
        // written.
        QFile::remove(copy);
        return QString();
    }
    m_copies.insert(copy);
    return copy;
}

void AttachedCopies::remove(const QString& copy)
{
    // Only a path that add returned and that is still in the set is removed; any other path, or a
    // second call, does nothing.
    if (m_copies.remove(copy)) {
        HeldFiles::remove(copy);
    }
}
