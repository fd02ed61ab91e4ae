#include "ui/common/backgroundcall.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QThreadPool>

#include <openssl/crypto.h>

namespace {
// What a title bar takes beside its text: the window's icon and buttons and their spacing.
const int kTitleBarRoom = 160;

Q_GLOBAL_STATIC(QThreadPool, g_backgroundCalls)
} // namespace

QThreadPool* backgroundCallPool()
{
    return g_backgroundCalls();
}

void joinBackgroundCalls()
{
    g_backgroundCalls()->waitForDone();
}

QProgressDialog* showBusyDialog(QWidget* parent, const QString& label, const std::function<void()>& onCancel)
{
    auto* busy = new QProgressDialog(label, QString(), 0, 0, parent);
    busy->setWindowTitle(QApplication::applicationName());
    busy->setWindowModality(Qt::WindowModal);
    if (onCancel) {
        busy->setCancelButtonText(QCoreApplication::translate("QObject", "Cancel"));
        QObject::connect(busy, &QProgressDialog::canceled, busy, [busy, onCancel] {
            busy->deleteLater();
            onCancel();
        });
    } else {
        busy->setWindowFlags(busy->windowFlags() & ~Qt::WindowCloseButtonHint);
        busy->setCancelButton(nullptr);
    }
    // Title bars use a larger, often bold font: a quarter more than the dialog's own.
    const int title = QFontMetrics(busy->font()).horizontalAdvance(busy->windowTitle()) * 5 / 4 + kTitleBarRoom;
    busy->setMinimumWidth(qMax(busy->sizeHint().width(), title));
    busy->show();
    return busy;
}

void closeBusyDialog(QProgressDialog* busy)
{
    if (!busy) {
        return;
    }
    QObject::disconnect(busy, &QProgressDialog::canceled, nullptr, nullptr);
    busy->hide();
    busy->deleteLater();
}

void releaseThreadCryptoState()
{
    OPENSSL_thread_stop();
}
