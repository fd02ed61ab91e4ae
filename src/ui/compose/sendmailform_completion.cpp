// Address completion on the compose window's address lines.
#include "ui/compose/sendmailform.h"

void SendMailForm::loadCompleters()
{
}
