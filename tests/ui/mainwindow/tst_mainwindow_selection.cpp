#include "mainwindowopsfixture.h"
#include "progress.h"
#include "trywait.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/listreader.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextEdit>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

namespace {
// Mail arriving in an account's Inbox at a fetch's rate, one message each 5 ms (200 a second):
// each is stored through the test's connection and reported as the engine reports it. Started,
// they stay at most kAhead messages ahead of those the window lists, so that a refill pushes the
// rows down by no more than that, however fast the messages are stored and however late the
// refill comes.
class Arrivals
{
public:
    static const int kAhead = 20;

    // `listed`: whether the window lists the message now.
    Arrivals(MainWindowOpsFixture& f, int account, std::function<bool(int)> listed = {})
        : m_f(f)
        , m_account(account)
        , m_listed(std::move(listed))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    void start() { m_timer.start(5); }
    void stop() { m_timer.stop(); }

    void arrive()
    {
        const int n = m_ids.size();
        Email email = MainWindowOpsFixture::message(m_account, Inbox, QStringLiteral("new %1").arg(n), 0, 1000 + n);
        email.setEmailText(QStringLiteral("Body of new %1").arg(n));
        m_ids << m_f.add(email);
        emit Manager::instance()->profileProgress(m_account)->incomingFinished(m_ids.last());
    }

private:
    void tick()
    {
        // The newest message the window listed so far.
        for (int i = m_ids.size() - 1; m_listed && i > m_listedUpTo; --i) {
            if (m_listed(m_ids.at(i))) {
                m_listedUpTo = i;
                break;
            }
        }
        if (!m_listed || m_ids.size() - 1 - m_listedUpTo < kAhead) {
            arrive();
        }
    }

    MainWindowOpsFixture& m_f;
    int m_account;
    std::function<bool(int)> m_listed;
    QList<int> m_ids;
    int m_listedUpTo = -1;
    // Also the context of its own connection: the connection goes with the timer.
    QTimer m_timer;
};
} // namespace

// The user's selection is a fact the window keeps while its list refills (mail arriving, the
// store answering a change): rows clicked with the mouse stay selected and shown, the list stays
// where the user looks, and a double click opens the message it began on.
class TestMainWindowSelection : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    int m_account = 0;

    QAbstractItemView* view()
    {
        return f.window->currentViewMode() == MainWindow::ListViewMode
            ? static_cast<QAbstractItemView*>(f.child<QListView>("messagesListView"))
            : static_cast<QAbstractItemView*>(f.child<QTableView>("messagesTableView"));
    }
    QWebView* preview() { return f.child<QWebView>("webViewMessage"); }
    int previewedId() { return preview()->property("emailId").toInt(); }

    // The message of the view's row at the point (of the viewport), 0 for none.
    int emailIdAt(const QPoint& point)
    {
        const QModelIndex index = view()->indexAt(point);
        return index.isValid() ? f.window->emailIdFromItemIndex(index) : 0;
    }

    // A point of the row (its subject, in the table), within the viewport.
    QPoint pointOf(int row)
    {
        const bool table = f.window->currentViewMode() == MainWindow::TableViewMode;
        const QRect cell = view()->visualRect(view()->model()->index(row, table ? 3 : 0));
        return cell.intersected(view()->viewport()->rect()).center();
    }

    QList<int> selectedIds()
    {
        QList<int> ids;
        for (const QModelIndex& index : view()->selectionModel()->selectedRows()) {
            ids << f.window->emailIdFromItemIndex(index);
        }
        return ids;
    }

    int rowOf(int emailId)
    {
        for (int row = 0; row < view()->model()->rowCount(); ++row) {
            if (f.window->emailIdByRow(row) == emailId) {
                return row;
            }
        }
        return -1;
    }

    // The Inbox's folder menu entry, until the change ended.
    bool changeInbox(const QString& entry)
    {
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        QScopedPointer<QMenu> menu(
            f.window->createFolderItemMenu(f.folderRow(m_account, MainWindow::StandartFolderInbox)));
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return finished.wait(kTryWaitMs);
            }
        }
        return false;
    }

    bool atTop() { return view()->verticalScrollBar()->value() == view()->verticalScrollBar()->minimum(); }

    // A fresh account whose Inbox holds `count` messages, shown in the view mode.
    void showInbox(int mode, int count)
    {
        f.setMode(mode);
        m_account = f.storeAccount();
        QVERIFY(f.db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < count; ++i) {
            Email email = MainWindowOpsFixture::message(m_account, Inbox, QStringLiteral("old %1").arg(i), 0, i);
            email.setEmailText(QStringLiteral("Body of old %1").arg(i));
            QVERIFY(f.add(email));
        }
        QVERIFY(f.db->exec(QStringLiteral("COMMIT")));
        f.showAccount(m_account);
        QTRY_COMPARE_WITH_TIMEOUT(view()->model()->rowCount(), qMin(count, int(MainWindow::kMessagesPerPage)), kTryWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(view()->verticalScrollBar()->maximum() > 0, "the rows fit the view: nothing to scroll", kTryWaitMs);
        QVERIFY(atTop());
    }

    QString subjectOf(int emailId) { return Manager::instance()->email(emailId).subject(); }

    // The last row the viewport shows, in part.
    int lastShownRow()
    {
        int last = -1;
        for (int row = 0; row < view()->model()->rowCount(); ++row) {
            if (view()->visualRect(view()->model()->index(row, 0)).intersects(view()->viewport()->rect())) {
                last = row;
            }
        }
        return last;
    }

    // Three messages arrive; returns once their refill moved the message under the point three
    // rows down.
    void arriveAbove(Arrivals& arrivals, const QPoint& point)
    {
        const int under = emailIdAt(point);
        const int row = rowOf(under);
        for (int i = 0; i < 3; ++i) {
            arrivals.arrive();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(under), row + 3, kTryWaitMs);
        QVERIFY(emailIdAt(point) != under);
    }

    // Mouse events as the platform sends quick presses at one point, each within the double-click
    // interval of the one before: every second press of a pair is a double click (press, double
    // click, release), the press after it a press of its own. `before(i)` runs before press i.
    void platformPresses(const QPoint& point, int presses, const std::function<void(int)>& before)
    {
        QWidget* viewport = view()->viewport();
        const ulong step = ulong(QApplication::doubleClickInterval()) / ulong(presses + 1);
        ulong time = ulong(QTest::lastMouseTimestamp) + 10000;
        const auto send = [&](QEvent::Type type, ulong at) {
            QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            event.setTimestamp(at);
            QApplication::sendEvent(viewport, &event);
        };
        for (int press = 0; press < presses; ++press, time += step) {
            before(press);
            send(QEvent::MouseButtonPress, time);
            if (press % 2 == 1) {
                send(QEvent::MouseButtonDblClick, time);
            }
            send(QEvent::MouseButtonRelease, time + 1);
        }
        QTest::lastMouseTimestamp = int(time + 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
    }

    void cleanup()
    {
        for (ReadMailForm* form : f.window->readMailForms()) {
            form->close();
        }
    }

    void clickDuringArrivals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("bottomEdge"); // the row at the viewport's bottom edge, else the third
        QTest::newRow("list, a row in view") << int(MainWindow::ListViewMode) << false;
        QTest::newRow("list, the row at the bottom edge") << int(MainWindow::ListViewMode) << true;
        QTest::newRow("table, a row in view") << int(MainWindow::TableViewMode) << false;
        QTest::newRow("table, the row at the bottom edge") << int(MainWindow::TableViewMode) << true;
    }

    // A message clicked while mail arrives at a fetch's rate is selected and shown, and stays so
    // while the arrivals push it down and off the page; it is marked read once shown. The list
    // the user did not scroll keeps the newest message as its first visible row throughout:
    // clicking a row partly shown at the bottom does not scroll it either.
    void clickDuringArrivals()
    {
        QFETCH(int, mode);
        QFETCH(bool, bottomEdge);
        showInbox(mode, 60);
        Arrivals arrivals(f, m_account, [this](int emailId) { return rowOf(emailId) >= 0; });
        arrivals.start();
        // A refill for the first arrivals is shown: the fetch is under way. The list mode showed
        // its first message when the folder was chosen; the arrivals push it down, and only
        // down: once it is below the rows in view, none of them can be it.
        QTRY_VERIFY_WITH_TIMEOUT(subjectOf(f.window->emailIdByRow(0)).startsWith(QLatin1String("new")), kTryWaitMs);
        const int previewed = previewedId();
        QTRY_VERIFY_WITH_TIMEOUT(previewed == 0 || rowOf(previewed) < 0 || rowOf(previewed) > lastShownRow(), kTryWaitMs);
        // Each refill pushes the rows down by kAhead at most: the message clicked stays on the
        // page for one at least.
        QVERIFY(lastShownRow() + Arrivals::kAhead + 1 < MainWindow::kMessagesPerPage);

        QSignalSpy previews(f.window.data(), &MainWindow::previewShown);
        const QPoint point = pointOf(bottomEdge ? lastShownRow() : 3);
        const int clicked = emailIdAt(point);
        QVERIFY(clicked > 0 && clicked != previewedId());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QCOMPARE(selectedIds(), QList<int> { clicked });
        QVERIFY(atTop());
        QVERIFY(previews.wait(kTryWaitMs));
        QCOMPARE(previews.count(), 1);
        QCOMPARE(previews.first().first().toInt(), clicked);
        const QString body = QStringLiteral("Body of ") + subjectOf(clicked);
        QVERIFY(preview()->page()->mainFrame()->toPlainText().contains(body));

        // Every turn of the window's loop until the arrivals pushed it off the page and a few
        // refills after: the first fault seen.
        QString fault;
        int pushedDown = 0;
        int lastRow = rowOf(clicked);
        const auto check = [&] {
            const int row = rowOf(clicked);
            if (row > lastRow && lastRow >= 0) {
                ++pushedDown;
            }
            lastRow = row;
            if (!fault.isEmpty()) {
                return;
            }
            if (previewedId() != clicked || previews.count() != 1
                || !preview()->page()->mainFrame()->toPlainText().contains(body)) {
                fault = QStringLiteral("the preview does not show the message at row %1").arg(row);
            } else if (row >= 0 && selectedIds() != QList<int> { clicked }) {
                fault = QStringLiteral("the message at row %1 is not the selection").arg(row);
            } else if (row >= 0 && f.window->emailIdFromItemIndex(f.window->currentMessageItemIndex()) != clicked) {
                fault = QStringLiteral("the message at row %1 is not current").arg(row);
            } else if (row < 0 && !selectedIds().isEmpty()) {
                fault = QStringLiteral("another message is selected");
            } else if (f.window->selectedEmaiIdForFolder(m_account, MainWindow::StandartFolderType,
                           MainWindow::StandartFolderInbox)
                != clicked) {
                fault = QStringLiteral("the folder forgot the message");
            } else if (!atTop() || view()->indexAt(QPoint(0, 0)).row() != 0) {
                fault = QStringLiteral("the newest message is not the first row shown");
            }
        };
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler, check);
        sampler.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!fault.isEmpty() || rowOf(clicked) < 0, 20000);
        // Two refills more with the message off the page.
        for (int refill = 0; refill < 2 && fault.isEmpty(); ++refill) {
            const int top = f.window->emailIdByRow(0);
            QTRY_VERIFY_WITH_TIMEOUT(!fault.isEmpty() || f.window->emailIdByRow(0) != top, 20000);
        }
        arrivals.stop();
        sampler.stop();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(pushedDown > 0);
        QTRY_VERIFY_WITH_TIMEOUT(Manager::instance()->email(clicked).isRead(), kTryWaitMs);
        QVERIFY(f.window->listsShown() || TryWait::until([this] { return f.window->listsShown(); }, kTryWaitMs));
    }

    void doubleClickAcrossARefill_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("platform"); // the platform's five events, else QTest's double click
        QTest::newRow("list, QTest's double click") << int(MainWindow::ListViewMode) << false;
        QTest::newRow("list, the platform's events") << int(MainWindow::ListViewMode) << true;
        QTest::newRow("table, QTest's double click") << int(MainWindow::TableViewMode) << false;
        QTest::newRow("table, the platform's events") << int(MainWindow::TableViewMode) << true;
    }

    // A refill for arrived mail falls between the two presses of a double click and moves the
    // rows under the mouse: the message the first press was on opens, and stays the selection.
    void doubleClickAcrossARefill()
    {
        QFETCH(int, mode);
        QFETCH(bool, platform);
        showInbox(mode, 30);
        const QPoint point = pointOf(3);
        const int clicked = emailIdAt(point);
        QVERIFY(clicked > 0);
        QSignalSpy opened(f.window.data(), &MainWindow::messageOpened);
        Arrivals arrivals(f, m_account);
        const auto refill = [&] { arriveAbove(arrivals, point); };
        if (platform) {
            platformPresses(point, 2, [&](int press) {
                if (press == 1) {
                    refill();
                }
            });
        } else {
            QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            refill();
            QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        }
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kTryWaitMs);
        QCOMPARE(opened.first().first().toInt(), clicked);
        QCOMPARE(selectedIds(), QList<int> { clicked });
    }

    void pressesAfterADoubleClick_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refillInTheFirstPair"); // else the double click's rows stay put
        QTest::newRow("list, every press on moved rows") << int(MainWindow::ListViewMode) << true;
        QTest::newRow("list, the later presses on moved rows") << int(MainWindow::ListViewMode) << false;
        QTest::newRow("table, every press on moved rows") << int(MainWindow::TableViewMode) << true;
        QTest::newRow("table, the later presses on moved rows") << int(MainWindow::TableViewMode) << false;
    }

    // Four quick presses at one point, all within the double-click interval of the first, while
    // refills for arrived mail move the rows under the mouse: the first two are a double click
    // and open the message the first was on; the third starts a new click on the message under
    // the mouse then, and with the fourth opens that one.
    void pressesAfterADoubleClick()
    {
        QFETCH(int, mode);
        QFETCH(bool, refillInTheFirstPair);
        showInbox(mode, 30);
        const QPoint point = pointOf(3);
        QSignalSpy opened(f.window.data(), &MainWindow::messageOpened);
        Arrivals arrivals(f, m_account);
        QList<int> pressedOn;
        platformPresses(point, 4, [&](int press) {
            if (press == 2 || press == 3 || (press == 1 && refillInTheFirstPair)) {
                arriveAbove(arrivals, point);
            }
            pressedOn << emailIdAt(point);
        });
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(pressedOn.at(1) == pressedOn.at(0), !refillInTheFirstPair);
        QVERIFY(pressedOn.at(2) != pressedOn.at(0) && pressedOn.at(3) != pressedOn.at(2));
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, kTryWaitMs);
        QCOMPARE((QList<int> { opened.at(0).at(0).toInt(), opened.at(1).at(0).toInt() }),
            (QList<int> { pressedOn.at(0), pressedOn.at(2) }));
        QCOMPARE(selectedIds(), QList<int> { pressedOn.at(2) });
    }

    void folderShownAgainOpensAtItsTop_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("list") << int(MainWindow::ListViewMode);
        QTest::newRow("table") << int(MainWindow::TableViewMode);
    }

    // The folder remembers the message clicked far down its list; shown again, it opens at its
    // top with that message selected and shown.
    void folderShownAgainOpensAtItsTop()
    {
        QFETCH(int, mode);
        showInbox(mode, 50);
        view()->scrollToBottom();
        QSignalSpy previews(f.window.data(), &MainWindow::previewShown);
        const QPoint point = pointOf(lastShownRow());
        const int clicked = emailIdAt(point);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QVERIFY(previews.wait(kTryWaitMs));
        f.selectFolder(m_account, MainWindow::StandartFolderSent);
        f.selectFolder(m_account, MainWindow::StandartFolderInbox);
        QTRY_COMPARE_WITH_TIMEOUT(previewedId(), clicked, kTryWaitMs);
        QCOMPARE(selectedIds(), QList<int> { clicked });
        QVERIFY(atTop());
        QCOMPARE(view()->indexAt(QPoint(0, 0)).row(), 0);
    }

    void refillKeepsTheRowsUnderTheMouse_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("refill");
        for (int mode : { int(MainWindow::ListViewMode), int(MainWindow::TableViewMode) }) {
            const char* name = mode == MainWindow::ListViewMode ? "list" : "table";
            QTest::addRow("%s, a favourite stored", name) << mode << "favourite";
            QTest::addRow("%s, Mark All Read ended", name) << mode << "Mark All Read";
        }
    }

    // The store's answer to a change refills the list the user scrolled: the message at its top
    // and the one under the mouse stay where they were, and so do the selection and its preview.
    void refillKeepsTheRowsUnderTheMouse()
    {
        QFETCH(int, mode);
        QFETCH(QString, refill);
        showInbox(mode, 50);
        view()->scrollTo(view()->model()->index(20, 0), QAbstractItemView::PositionAtTop);
        QSignalSpy previews(f.window.data(), &MainWindow::previewShown);
        const QPoint point = pointOf(rowOf(f.window->emailIdByRow(22)));
        const int clicked = emailIdAt(point);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QVERIFY(previews.wait(kTryWaitMs));
        const int top = emailIdAt(QPoint(0, 0));
        const int value = view()->verticalScrollBar()->value();
        QVERIFY(!atTop());

        if (refill == QLatin1String("favourite")) {
            QVERIFY(f.written([&] { f.window->setMessageStatusFavorite(rowOf(clicked), true); }));
        } else {
            QVERIFY(changeInbox(refill));
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(emailIdAt(QPoint(0, 0)), top);
        QCOMPARE(emailIdAt(point), clicked);
        QCOMPARE(view()->verticalScrollBar()->value(), value);
        QCOMPARE(selectedIds(), QList<int> { clicked });
        QCOMPARE(previewedId(), clicked);
        QCOMPARE(previews.count(), 1);
    }

    void selectedMessageTakenAway_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Move To Trash of the selection") << "Move To Trash" << "Select a message to read it here.";
        QTest::newRow("Move All to Trash ended") << "Move All to Trash" << "There are no messages in this folder.";
    }

    // Only arrivals leave the selected message shown when its row goes: a change that takes it
    // out of the folder ends the selection, and the preview says why it shows nothing.
    void selectedMessageTakenAway()
    {
        QFETCH(QString, change);
        QFETCH(QString, hint);
        showInbox(MainWindow::TableViewMode, 30);
        QSignalSpy previews(f.window.data(), &MainWindow::previewShown);
        const QPoint point = pointOf(2);
        const int clicked = emailIdAt(point);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QVERIFY(previews.wait(kTryWaitMs));
        if (change == QLatin1String("Move To Trash")) {
            QVERIFY(f.written([&] { f.window->setSelectedMessagesStatusDelete(); }));
        } else {
            QVERIFY(changeInbox(change));
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCOMPARE(rowOf(clicked), -1);
        QCOMPARE(selectedIds(), QList<int>());
        QCOMPARE(previewedId(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(preview()->page()->mainFrame()->toPlainText(), hint, kTryWaitMs);
    }

    // A read asked first runs before those asked earlier and not started yet: the preview of the
    // message clicked does not wait for the pages and counts that refills asked before it.
    void readAskedFirstRunsFirst()
    {
        QStringList ran;
        const auto recording = [&ran](const QString& name) {
            return [&ran, name](DbManager&) -> std::function<void()> { return [&ran, name] { ran << name; }; };
        };
        ListReader reader;
        QSemaphore running;
        QSemaphore release;
        reader.read(QStringLiteral("running"), [&](DbManager&) -> std::function<void()> {
            running.release();
            release.acquire();
            return [&ran] { ran << QStringLiteral("running"); };
        });
        running.acquire();
        reader.read(QStringLiteral("page"), recording(QStringLiteral("page")));
        reader.read(QStringLiteral("count"), recording(QStringLiteral("count")));
        reader.readFirst(QStringLiteral("preview"), recording(QStringLiteral("old preview")));
        reader.readFirst(QStringLiteral("preview"), recording(QStringLiteral("preview")));
        reader.read(QStringLiteral("page"), recording(QStringLiteral("later page")));
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(reader.idle(), kTryWaitMs);
        QCOMPARE(ran, (QStringList { "running", "preview", "later page", "count" }));
    }
};

QTEST_MAIN(TestMainWindowSelection)
#include "tst_mainwindow_selection.moc"
