#pragma once

// What the benches of the main window share: the window's loop turned as the client turns it, the
// machine's floor for a stall, clicks as the platform sends them, and a second account that fetches
// from Dovecot while the window is used.

#include "dovecotserver.h"
#include "dbtestutils.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace BenchWindow {

// One turn of the window's loop that sleeps until an event comes (at most 5 ms later), as the
// client's own loop does. A loop that spins instead keeps the thread always running, and under
// load the scheduler then holds it back behind the other processes for tens of milliseconds,
// which a stall of the loop would count.
void pumpEvents()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The machine's own floor for a stall: a thread of its own that only sleeps `interval` ms at a
// time, and the longest it went beyond that. On a machine asked for more threads than it has
// processors (or whose host runs its processors less than the system believes) it stalls too,
// though it runs nothing; a stall of the window's loop is set beside it.
class BareSleeper
{
public:
    explicit BareSleeper(int interval)
        : m_thread([this, interval] {
            double last = monotonic();
            while (!m_stop.load()) {
                const timespec pause { 0, interval * 1000000L };
                nanosleep(&pause, nullptr);
                const double now = monotonic();
                const double gap = (now - last) * 1e3 - interval;
                last = now;
                std::lock_guard<std::mutex> locker(m_mutex);
                m_longest = std::max(m_longest, gap);
                m_gaps.push_back(gap);
                if (gap > 20) {
                    m_long.push_back(qMakePair(now - gap / 1e3, now));
                }
            }
        })
    { }
    ~BareSleeper() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // How late it woke each time, in ms.
    QList<double> gaps() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return QList<double>(m_gaps.cbegin(), m_gaps.cend());
    }
    double longest() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_longest;
    }
    // Its longest stall that overlapped [from, until] (the monotonic clock's seconds).
    double longestWithin(double from, double until) const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        double longest = 0;
        for (const auto& gap : m_long) {
            if (gap.first < until && gap.second > from) {
                longest = std::max(longest, (gap.second - gap.first) * 1e3);
            }
        }
        return longest;
    }
    static double monotonic()
    {
        timespec spec {};
        clock_gettime(CLOCK_MONOTONIC, &spec);
        return spec.tv_sec + spec.tv_nsec / 1e9;
    }

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop { false };
    double m_longest = 0;
    std::vector<double> m_gaps;
    std::vector<QPair<double, double>> m_long;
    std::thread m_thread;
};

// A text message of a few kilobytes; one in five answers the message before it, in threads of up
// to six, as the bulk filling makes them. Dated in order, so the last fetched is the newest.
QByteArray fetchedMessage(int i, QStringList* thread, QRandomGenerator& random)
{
    const QString messageId = QStringLiteral("<fetched%1@example.org>").arg(i);
    QStringList references;
    if (!thread->isEmpty() && random.bounded(100) < 20 && thread->size() < 6) {
        references = *thread;
    } else {
        thread->clear();
    }
    *thread << messageId;
    const QDateTime date = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60LL * i);
    QByteArray message = QStringLiteral("From: Sender %1 <sender%1@example.org>\r\nTo: fetch@example.org\r\n"
                                        "Subject: fetched message %2\r\nDate: %3\r\nMessage-ID: %4\r\n")
                             .arg(random.bounded(500))
                             .arg(i)
                             .arg(date.toString(Qt::RFC2822Date), messageId)
                             .toUtf8();
    if (!references.isEmpty()) {
        message += "In-Reply-To: " + references.last().toUtf8() + "\r\nReferences: " + references.join(' ').toUtf8()
            + "\r\n";
    }
    message += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; line < 20 + random.bounded(40); ++line) {
        message += "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
            + QByteArray::number(line) + "\r\n";
    }
    return message;
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(values.size() * share)));
}

// A left click on the point of the view's viewport, as the platform sends it (its time stamps
// one second apart from the last click's, so that two clicks make no double click).
void clickAt(QAbstractItemView* view, const QPoint& point)
{
    static ulong time = 0;
    time += 1000;
    QWidget* viewport = view->viewport();
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(viewport, &event);
    }
}

const int kFetchAccount = 2;

// A second account whose mailbox on a Dovecot of its own holds `count` messages (fetchedMessage()),
// shown in the window's tree.
class FetchAccount
{
public:
    bool start(MainWindow& window, int count, QTextStream& out)
    {
        QString error;
        if (!m_dovecot.start(&error)) {
            out << "during a fetch: Dovecot did not start (" << error << ")\n";
            return false;
        }
        QRandomGenerator random(7);
        QStringList thread;
        for (int i = 0; i < count; ++i) {
            if (!m_dovecot.addMessage(fetchedMessage(i, &thread, random))) {
                out << "during a fetch: the mailbox could not be filled\n";
                return false;
            }
        }
        {
            DbTest::TestDbManager db;
            db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email, type) VALUES (%1, 'fetch', "
                                   "'fetch@example.org', 2)")
                        .arg(kFetchAccount));
            ConnectionSettings pop3(kFetchAccount, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
                QStringLiteral("127.0.0.1"), m_dovecot.pop3Port(), QString::fromLatin1(DovecotServer::kUser),
                QString::fromLatin1(DovecotServer::kPassword), ConnectionSettings::Plain);
            if (!db.addConnectionSettings(&pop3)) {
                out << "during a fetch: the account could not be stored\n";
                return false;
            }
        }
        window.slotUpdateProfile(kFetchAccount, Manager::HbStateDisconnected);
        return true;
    }

    // The account's standard folder in the window's tree.
    static QModelIndex folder(MainWindow& window, int standardFolder)
    {
        auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            const QModelIndex account = tree->model()->index(row, 0);
            if (account.data(MainWindow::TreeItemIdRole).toInt() == kFetchAccount) {
                return tree->model()->index(standardFolder - 1, 0, account);
            }
        }
        return QModelIndex();
    }

private:
    DovecotServer m_dovecot;
};

} // namespace BenchWindow
