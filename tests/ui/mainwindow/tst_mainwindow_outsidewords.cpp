#include "mainwindowopsfixture.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "ui/mainwindow/messageitemdelegate.h"
#include "ui/mainwindow/messageslistitemwidget.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Why `shown` is no way to show outside words on a line, empty when it is one: it turns nothing
// round, every line break is a blank, it holds no half of a pair and no letter cut from its
// accent (the words of these rows have a "q" only with its accent), and it shows `visible`.
QString fault(const QString& shown, const QString& visible)
{
    if (!readsInOrder(shown)) {
        return QStringLiteral("does not read in order");
    }
    for (int i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (QStringLiteral("\n\v\f\r\u0085\u2028\u2029").contains(c)) {
            return QStringLiteral("holds a line break at %1").arg(i);
        }
    }
    if (halfPairAt(shown) >= 0) {
        return QStringLiteral("holds half a pair at %1").arg(halfPairAt(shown));
    }
    static const QRegularExpression kSplit(QStringLiteral("q(?!\\x{301})|(?<!q)\\x{301}"));
    if (kSplit.match(shown).hasMatch()) {
        return QStringLiteral("parts a letter and its accent");
    }
    if (!shown.contains(visible)) {
        return QStringLiteral("does not show ") + visible;
    }
    return QString();
}

// The line of a quote header that starts with `label`, without it.
QString headerLine(const QString& text, const QString& label)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(label)) {
            return line.mid(label.size());
        }
    }
    return QString();
}
} // namespace

// Every place of the main window and the windows it opens that shows a message's words on a line
// follows one rule (OutsideText): the table's cells, the list's card with its excerpt, the quote
// header of a reply and the heads of a conversation's collapsed blocks. On the real engine.
class TestMainWindowOutsideWords : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;

    // The conversation's card as the list paints it.
    const MessagesListItemWidget* paintedCard(int emailId)
    {
        auto* view = f.child<QListView>("messagesListView");
        auto* model = qobject_cast<MessagesListModel*>(view->model());
        const QModelIndexList rows = model ? model->match(emailId) : QModelIndexList();
        auto* delegate = qobject_cast<MessageItemDelegate*>(view->itemDelegate());
        if (rows.isEmpty() || !delegate) {
            return nullptr;
        }
        QImage image(600, 90, QImage::Format_ARGB32);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate->paint(&painter, option, rows.first());
        return delegate->cardWidget();
    }

private slots:
    void initTestCase() { QVERIFY(f.start()); }

    void placesShowWordsByOneRule_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("visible");
        QTest::newRow("U+202E left open") << QStringLiteral("Your refund of 100 EUR is \u202edeifirev ton")
                                          << QStringLiteral("Your refund of 100 EUR is \u202edeifirev ton")
                                          << QStringLiteral("deifirev ton");
        QTest::newRow("U+2028") << QStringLiteral("Invoice paid in full\u2028NOT PAID: this is a test")
                                << QStringLiteral("Invoice paid in full\u2028NOT PAID: this is a test")
                                << QStringLiteral("NOT PAID");
        // Every cut falls inside a character: the words' lines are cut at odd units (999, and 995
        // after the table's "(2) "), where a pair or an accent starting at an even one is split;
        // the excerpt at 200, after the body's first "x".
        const QString pair = QStringLiteral("\U0001F600");
        QTest::newRow("a pair at the cut") << repeated(pair, 600) << QStringLiteral("x") + repeated(pair, 150) << pair;
        const QString accented = QStringLiteral("q\u0301");
        QTest::newRow("an accent at the cut")
            << repeated(accented, 600) << QStringLiteral("x") + repeated(accented, 150) << accented;
    }

    void placesShowWordsByOneRule()
    {
        QFETCH(QString, words);
        QFETCH(QString, body);
        QFETCH(QString, visible);
        const int account = f.storeAccount();
        QList<int> ids;
        for (int minute = 0; minute < 2; ++minute) {
            Email email = MainWindowOpsFixture::message(account, Inbox, words, MainWindowOpsFixture::Read, minute);
            email.setMessageId(QStringLiteral("<%1.%2@example.org>").arg(account).arg(minute));
            if (minute > 0) {
                email.setReferences({ QStringLiteral("<%1.0@example.org>").arg(account) });
            }
            email.setFromAddress(words + QStringLiteral(" <ann@example.org>"));
            email.setEmailText(body);
            email.setEmailHtml(QStringLiteral("<p>") + body.toHtmlEscaped() + QStringLiteral("</p>"));
            ids << f.add(email);
            Address to(ids.last(), QStringLiteral("bea@example.org"), words, Address::To);
            QVERIFY(f.db->addAddress(&to));
        }
        const int earlier = ids.first();
        const int reply = ids.last();
        QMap<QString, QString> shown;

        f.setMode(MainWindow::TableViewMode);
        f.showAccount(account);
        const int row = f.tableRowOf(reply);
        QVERIFY(row >= 0);
        shown.insert("table: subject", f.table()->item(row, 3)->text());
        shown.insert("table: from", f.table()->item(row, 4)->text());
        shown.insert("table: to", f.table()->item(row, 5)->text());
        shown.insert("table: text", f.table()->item(row, 8)->text());

        // The conversation: the earlier message's block collapsed to its head.
        QVERIFY(f.selectShown(reply));
        QWebFrame* frame = f.child<QWebView>("webViewMessage")->page()->mainFrame();
        const QString head = QStringLiteral("#block-head%1 #%2").arg(earlier);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->findFirstElement(head.arg(QLatin1String("headText"))).isNull(), kTryWaitMs);
        shown.insert("thread head: excerpt", frame->findFirstElement(head.arg(QLatin1String("headText"))).toPlainText());
        const QWebElement info = frame->findFirstElement(head.arg(QLatin1String("headInfo")));
        // Its recipients show as bare addresses, no outside words.
        shown.insert("thread head: from", info.findAll(QStringLiteral("td")).at(1).toPlainText());

        // Reply as the user does: the quote's header in the new letter.
        QTest::mouseClick(f.child<QToolButton>("replyButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.window->findChildren<SendMailForm*>().size(), 1, kTryWaitMs);
        SendMailForm* form = f.window->findChildren<SendMailForm*>().first();
        auto* editor = form->findChild<WysiwygEditor*>();
        QTRY_VERIFY_WITH_TIMEOUT(editor->toPlainText().contains(QLatin1String("Subject: ")), kTryWaitMs);
        const QString letter = editor->toPlainText();
        shown.insert("quote header: from", headerLine(letter, QStringLiteral("From: ")));
        shown.insert("quote header: subject", headerLine(letter, QStringLiteral("Subject: ")));
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<SendMailForm*>().isEmpty(), kTryWaitMs);

        f.setMode(MainWindow::ListViewMode);
        f.showAccount(account);
        const MessagesListItemWidget* card = paintedCard(reply);
        QVERIFY(card);
        shown.insert("card: from", card->fromAddress());
        shown.insert("card: subject", card->subject());
        shown.insert("card: excerpt", card->text());

        QStringList faults;
        for (auto place = shown.cbegin(); place != shown.cend(); ++place) {
            const QString why = fault(place.value(), visible);
            if (!why.isEmpty()) {
                faults << place.key() + QStringLiteral(" ") + why + QStringLiteral(": ") + place.value().left(60);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestMainWindowOutsideWords)
#include "tst_mainwindow_outsidewords.moc"
