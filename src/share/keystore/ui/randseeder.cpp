/*
 * Feeds OpenSSL's random generator from pointer movement. startSeeding() installs this object as
 * event filter on the given widgets, and mouse moves that reach eventFilter() each give one mixed
 * 32-bit value to RAND_seed(). Once enough moves are counted, stop() restores the widgets and
 * emits stopped().
 */
#include "randseeder.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QWidget>

#include <openssl/rand.h>

#include <cstdlib>

RandSeeder::RandSeeder()
{
    std::srand(static_cast<unsigned>(QDateTime::currentDateTime().toSecsSinceEpoch()));
}

void RandSeeder::startSeeding(const QList<QWidget*>& widgets, int target)
{
    m_count = 0;
    m_target = qMax(target, static_cast<int>(kMinimumTarget));
    for (QWidget* widget : widgets) {
        // Remembers the widget's own tracking flag so that stop() can put it back. Tracking is
        // forced on because Qt otherwise reports moves only while a button is held.
        m_watched.insert(widget, widget->hasMouseTracking());
        widget->installEventFilter(this);
        widget->setMouseTracking(true);
    }
}

void RandSeeder::stop()
{
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        it.key()->setMouseTracking(it.value());
        it.key()->removeEventFilter(this);
        it = m_watched.erase(it);
    }
    emit stopped();
}

qint32 RandSeeder::mix(qint32 v, int r, int x, int y)
{
    // Wrapping signed arithmetic, done on unsigned values to stay defined.
    quint32 value = static_cast<quint32>(v);
    const quint32 ux = static_cast<quint32>(x);
    const quint32 uy = static_cast<quint32>(y);
    switch (r) {
    case 2:
        // Wraps below zero: v = 5, x = 3, y = 4 gives -2.
        value = value - ux - uy;
        break;
    case 1:
        value = value + ux + uy;
        break;
    default:
        value = value * ux * uy;
        break;
    }
    return static_cast<qint32>(value);
}

bool RandSeeder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove) {
        return QObject::eventFilter(watched, event);
    }
    const qint32 v = std::rand();
    const int r = std::rand() % 3;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
    const qint32 seed = mix(v, r, global.x(), global.y());
    RAND_seed(&seed, sizeof(seed));
    ++m_count;
    emit step();
    if (m_count > m_target) {
        stop();
    }
    // The move is only observed, so the widget still handles it.
    return false;
}
