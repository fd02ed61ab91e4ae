#include "ui/compose/completerlineedit.h"

#include "database/addressgroup.h"
#include "database/contact.h"
#include "engine/manager.h"
#include "mime/headerwords.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/popupclickthrough.h"
#include "ui/compose/customcompleter.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>

static Log::Logger l("CompleterLineEdit");

namespace {
const QRegularExpression& entrySeparator()
{
    static const QRegularExpression separator(QStringLiteral(",\\s?"));
    return separator;
}

// The entry typed last: the last part, joined with the one before when a quoted display
// name holding a comma was split between them.
QString lastEntry(const QStringList& parts)
{
    if (parts.isEmpty()) {
        return QString();
    }
    const QString last = parts.last();
    if (parts.size() >= 2 && last.contains(QLatin1Char('"')) && parts.at(parts.size() - 2).contains(QLatin1Char('"'))) {
        return parts.at(parts.size() - 2) + QStringLiteral(", ") + last;
    }
    return last;
}
} // namespace

CompleterLineEdit::CompleterLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // No platform input method may send pre-edit text past the completion.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void CompleterLineEdit::setCompleter(CustomCompleter* completer)
{
    if (completer == m_completer) {
        return;
    }
    if (m_completer) {
        m_completer->disconnect(this);
        m_completer->deleteLater();
    }
    m_completer = completer;
    if (!m_completer) {
        return;
    }
    m_completer->setWidget(this);
    // A click elsewhere while the popup shows lands there, and typing follows it.
    PopupClickThrough::install(m_completer->popup());
    qzconnect(m_completer, SIGNAL(activated(QString)), this, SLOT(insertCompletion(QString)));
}

CustomCompleter* CompleterLineEdit::customCompleter() const
{
    return m_completer;
}

void CompleterLineEdit::insertCompletion(const QString& completion)
{
    QString line = text();
    const QString fragment = lastEntry(line.split(entrySeparator(), Qt::SkipEmptyParts));
    line.chop(fragment.size());
    // A completion without "@" is a group name.
    line += completion.contains(QLatin1Char('@')) ? completion : addressesFromGroup(completion);
    if (!line.isEmpty()) {
        line += QLatin1Char(',');
    }
    setText(line);
}

QString CompleterLineEdit::addressesFromGroup(const QString& groupName)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const AddressGroup group = manager->addressGroup(groupName, &ok);
    if (!ok || !group.isValid()) {
        l.warn(nullptr) << "QString CompleterLineEdit::addressesFromGroup(const QString &) no group" << groupName;
        return QString();
    }
    QString addresses;
    for (int id : group.contactIdList()) {
        const Contact contact = manager->contact(id, &ok);
        if (!ok || !contact.isValid()) {
            continue;
        }
        QString name = contact.displayAs();
        if (name.isEmpty() && !contact.firstName().isEmpty()) {
            name = contact.firstName();
            if (!contact.lastName().isEmpty()) {
                name += QLatin1Char(' ') + contact.lastName();
            }
        }
        // Quoted as the header will be, so a comma or quote in a name cannot split or change an entry.
        addresses += addressText(name, contact.emailHome());
        addresses += QStringLiteral(", ");
    }
    addresses.chop(2);
    return addresses;
}

void CompleterLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_completer && m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The completer chooses or closes.
            event->ignore();
            return;
        default:
            break;
        }
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control+E (Command+E on macOS) opens the completion and types nothing.
    const bool isShortcut = modifiers.testFlag(Qt::ControlModifier) && event->key() == Qt::Key_E;
    if (!isShortcut) {
        QLineEdit::keyPressEvent(event);
    }
    if (!m_completer) {
        return;
    }
    const bool plainModifiers
        = (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier)) || modifiers == Qt::NoModifier;
    if (!isShortcut && !plainModifiers) {
        m_completer->popup()->hide();
        return;
    }
    const QString word = lastEntry(text().split(entrySeparator(), Qt::KeepEmptyParts));
    if (word.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->update(word);
    QAbstractItemView* popup = m_completer->popup();
    popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    // As wide as the longest row, never narrower than the line.
    const int contentWidth
        = popup->sizeHintForColumn(0) + 2 * popup->frameWidth() + popup->verticalScrollBar()->sizeHint().width();
    popup->resize(qMax(width(), contentWidth), popup->height());
}
