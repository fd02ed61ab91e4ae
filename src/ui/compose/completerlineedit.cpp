#include "ui/compose/completerlineedit.h"

#include "database/addressgroup.h"
#include "database/contact.h"
#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "ui/common/common.h"
#include "ui/common/popupclickthrough.h"
#include "ui/compose/customcompleter.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QScrollBar>

static Log::Logger l("CompleterLineEdit");

namespace {
// Where the entry being typed starts: after the last comma outside quotes, comments and angle
// brackets, at its first non-blank; -1 when nothing but blanks follows that comma.
int typedEntryStart(const QString& text)
{
    const QList<RecipientReader::Entry> entries = RecipientReader::read(text);
    if (entries.isEmpty()) {
        return -1;
    }
    const RecipientReader::Entry& last = entries.last();
    return text.indexOf(QLatin1Char(','), last.position + last.length) >= 0 ? -1 : last.position;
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
    const int typed = typedEntryStart(line);
    if (typed >= 0) {
        line.truncate(typed);
    }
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
        // Quoted where it must be, so a comma or quote in a name cannot split or change an entry.
        addresses += contactAddressEntry(contact);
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
    const int typed = typedEntryStart(text());
    const QString word = typed >= 0 ? text().mid(typed) : QString();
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
