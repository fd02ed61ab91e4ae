/*
 * Operates the bug report dialog through its child widgets, as a user would, with a fake HTTP
 * server behind it. The dialog's message boxes go to a responder that records them in m_boxes and
 * answers at once, so no modal box stops the run and a case can check icon, title and text
 * afterwards. The usual path is to type a message, click the left button, wait for the recorded
 * box and look at the dialog's page and visibility. init() empties the recorded boxes and starts a
 * new server for each case.
 */
#include "share/tools/report/sendreportdialog.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/progressbar.h"

#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestSendReportDialog : public QObject
{
    Q_OBJECT

private:
    // Looks the button up by object name, so renaming it in the dialog makes this return null and
    // the callers crash instead of failing a check.
    QPushButton* button(SendReportDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QLatin1String(name));
    }

    // Index 0 is the page with the message form, 1 the one shown while sending.
    int page(SendReportDialog& dialog) { return dialog.findChild<QStackedWidget*>()->currentIndex(); }

    void type(SendReportDialog& dialog, const QString& text)
    {
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("messageTextEdit"))->setPlainText(text);
    }

private slots:
    void initTestCase()
    {
        // The dialog has no setter call for these in the cases below; they reach the report
        // through the application object and are looked for in the request body.
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.68be907f"));
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_boxes.append(request);
            return QMessageBox::Ok;
        });
    }

    void init()
    {
        m_boxes.clear();
        m_server.reset(new FakeHttpServer);
        QVERIFY(m_server->start());
    }

    void formAndBusyIndicator()
    {
        SendReportDialog dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Send Bug Report"));
        QCOMPARE(button(dialog, "leftButton")->text(), QStringLiteral("Send"));
        QCOMPARE(button(dialog, "rightButton")->text(), QStringLiteral("Cancel"));
        QVERIFY(button(dialog, "leftButton")->isDefault());
        auto* progress = dialog.findChild<ProgressBar*>();
        QCOMPARE(progress->label(), QStringLiteral("Sending report..."));
        QMovie* movie = progress->findChild<QLabel*>(QStringLiteral("movieLabel"))->movie();
        QVERIFY(movie && movie->isValid());
        QCOMPARE(movie->state(), QMovie::Running);
    }

    void emptyMessageRefused()
    {
        SendReportDialog dialog;
        dialog.setReportUrl(m_server->baseUrl());
        dialog.show();
        button(dialog, "leftButton")->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().icon, QMessageBox::Information);
        QCOMPARE(m_boxes.first().title, QStringLiteral("Message"));
        QCOMPARE(m_boxes.first().text, QStringLiteral("Please describe your problems in detail"));
        // A refused message leaves the form as it was: first page, button enabled, dialog open and
        // nothing sent.
        QCOMPARE(page(dialog), 0);
        QVERIFY(button(dialog, "leftButton")->isEnabled());
        QVERIFY(dialog.isVisible());
        QVERIFY(m_server->requests().isEmpty());
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("thanks") << 200 << int(QMessageBox::Information) << "Thank you"
                                << "Thank you for your feedback";
        QTest::newRow("error") << 500 << int(QMessageBox::Critical) << "Error"
                               << "Error sending report. Try again later.";
    }
    void outcomes()
    {
        QFETCH(int, status);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, text);
        FakeHttpServer::Reply reply;
        reply.status = status;
        m_server->setDefaultReply(reply);
        SendReportDialog dialog;
        dialog.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        dialog.setUserName(QStringLiteral("a@mail.example,b@mail.example"));
        dialog.show();
        // Three blanks are enough to pass: only a message with no characters at all is refused.
        type(dialog, QStringLiteral("   "));
        button(dialog, "leftButton")->click();
        // Checked straight after the click, without running the event loop, so the page has to
        // change and the button be disabled within the click itself.
        QCOMPARE(page(dialog), 1);
        QVERIFY(!button(dialog, "leftButton")->isEnabled());
        QTRY_COMPARE(m_boxes.size(), 1);
        QCOMPARE(int(m_boxes.first().icon), icon);
        QCOMPARE(m_boxes.first().title, title);
        QCOMPARE(m_boxes.first().text, text);
        // The dialog closes after an error as well as after success; both data rows pass through
        // here.
        QVERIFY(!dialog.isVisible());
        const QByteArray body = m_server->requests().first().body;
        // The system name that comes before this text depends on the platform, so it is left out
        // of the comparison.
        QVERIFY(body.contains("BrevantMailClient;a@mail.example,b@mail.example;2.5.0.68be907f"));

        // Showing again starts over on an empty first page.
        dialog.show();
        QCOMPARE(page(dialog), 0);
        QVERIFY(dialog.findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
        QVERIFY(button(dialog, "leftButton")->isEnabled());
    }

    void cancelWhileSendingClosesWithoutOutcome()
    {
        m_server->setSilent(true);
        SendReportDialog dialog;
        dialog.setReportUrl(m_server->baseUrl());
        dialog.show();
        type(dialog, QStringLiteral("stuck"));
        QSignalSpy received(m_server.data(), &FakeHttpServer::requestReceived);
        button(dialog, "leftButton")->click();
        // Waits until the request has reached the server, so that the cancel below hits an upload
        // in progress and not one still being prepared.
        QTRY_COMPARE(received.count(), 1);
        button(dialog, "rightButton")->click();
        QVERIFY(!dialog.isVisible());
        // Lets pending events run first, so that a late outcome box would be recorded and fail the
        // next check.
        QCoreApplication::processEvents();
        QVERIFY(m_boxes.isEmpty());
    }

private:
    QScopedPointer<FakeHttpServer> m_server;
    QList<DialogSeam::MessageBoxRequest> m_boxes;
};

QTEST_MAIN(TestSendReportDialog)
#include "tst_sendreportdialog.moc"
