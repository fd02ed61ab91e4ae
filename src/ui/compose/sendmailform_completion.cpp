// Address completion on the compose window's address lines.
#include "ui/compose/sendmailform.h"

#include "ui/compose/completerlineedit.h"
#include "ui/compose/customcompleter.h"
#include "ui/compose/ui_sendmailform.h"

void SendMailForm::loadCompleters()
{
    // Read once: contacts added later show in windows opened afterwards.
    bool ok = false;
    const QStringList entries = CustomCompleter::addressBookEntries(&ok);
    if (!ok) {
        return;
    }
    for (CompleterLineEdit* line : { m_ui->lineEditTo, m_ui->lineEditCc, m_ui->lineEditBcc }) {
        auto* completer = new CustomCompleter(entries, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        line->setCompleter(completer);
    }
}
