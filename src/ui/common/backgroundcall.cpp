#include "ui/common/backgroundcall.h"

#include <QProgressDialog>

#include <openssl/crypto.h>

QProgressDialog* showBusyDialog(QWidget* parent, const QString& label)
{
    auto* busy = new QProgressDialog(label, QString(), 0, 0, parent);
    busy->setWindowModality(Qt::WindowModal);
    busy->setWindowFlags(busy->windowFlags() & ~Qt::WindowCloseButtonHint);
    busy->setCancelButton(nullptr);
    busy->show();
    return busy;
}

void releaseThreadCryptoState()
{
    OPENSSL_thread_stop();
}
