#include "database/address.h"
#include "fileopenwatch.h"
#include "share/tools/outsidetext.h"
#include "shownwords.h"
#include "ui/mainwindow/elidedlabel.h"
#include "ui/mainwindow/messageitem.h"
#include "ui/mainwindow/messageitemdelegate.h"
#include "ui/mainwindow/messageslistitemwidget.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QDataStream>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
MessageItem* card(int emailId, const QString& subject = QString())
{
    Email email;
    email.setId(emailId);
    email.setSubject(subject);
    auto* item = new MessageItem;
    item->setEmail(email);
    return item;
}

QImage pixmapImage(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

QImage resourceImage(const QString& file)
{
    return QPixmap(QStringLiteral(":/res/images/") + file)
        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage();
}
} // namespace

// The list mode's cards: the model that owns them, the card widget, its painter and the
// eliding label.
class TestMessagesListView : public QObject
{
    Q_OBJECT

private:
    // Paints one card of the item into an image the size of a row and returns the card widget.
    QImage paintCard(MessageItemDelegate& delegate, MessageItem* item, bool selected)
    {
        MessagesListModel model;
        model.appendRow(item);
        QImage image(300, 90, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 90);
        option.state = selected ? QStyle::State_Selected : QStyle::State_None;
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        return image;
    }

    template <typename T>
    T* cardChild(const MessageItemDelegate& delegate, const char* name)
    {
        return delegate.cardWidget()->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
    }

    // Rows keep the order they were added; match finds every row of an id, never id 0;
    // replaced and removed items are freed by the model (leak detection watches).
    void modelRows()
    {
        MessagesListModel model;
        QVERIFY(model.clear());
        model.appendRow(card(7));
        model.appendRow(card(9));
        model.insertRow(1, card(7));
        model.appendRow(card(0));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.item(0)->emailId(), 7);
        QCOMPARE(model.item(1)->emailId(), 7);
        QCOMPARE(model.item(2)->emailId(), 9);
        QCOMPARE(model.item(4), nullptr);
        QCOMPARE(model.itemFromIndex(model.index(2, 0)), model.item(2));
        const QModelIndexList hits = model.match(7);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.at(0).row(), 0);
        QCOMPARE(hits.at(1).row(), 1);
        QVERIFY(model.match(0).isEmpty());
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsEnabled);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(2, 0), QVariant::fromValue(card(11)), Qt::EditRole));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.item(2)->emailId(), 11);
        // A refused item stays the caller's.
        QScopedPointer<MessageItem> refused(card(12));
        QVERIFY(!model.setData(model.index(9, 0), QVariant::fromValue(refused.data())));
        model.removeRow(0);
        QCOMPARE(model.item(0)->emailId(), 7);
        QVERIFY(model.clear());
        QCOMPARE(model.rowCount(), 0);
        model.appendRow(card(5));
    }

    // The drag payload names the rows but carries no text of them.
    void dragPayload()
    {
        MessagesListModel model;
        model.appendRow(card(1));
        model.appendRow(card(2));
        QScopedPointer<QMimeData> mime(model.mimeData({ model.index(1, 0), QModelIndex(), model.index(0, 0) }));
        QCOMPARE(model.mimeTypes(), QStringList() << "application/x-qabstractitemmodeldatalist");
        QByteArray bytes = mime->data(QStringLiteral("application/x-qabstractitemmodeldatalist"));
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        QStringList entries;
        while (!stream.atEnd()) {
            QString entry;
            stream >> entry;
            entries << entry;
        }
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.at(0).isNull());
    }

    // Outgoing folders show the recipients, every other folder the sender; a conversation of
    // more than one message shows its count.
    void cardTexts_data()
    {
        QTest::addColumn<int>("folderType");
        QTest::addColumn<int>("folderId");
        QTest::addColumn<int>("inConversation");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("count");
        QTest::newRow("Inbox") << 1 << 1 << 1 << "from@example.org" << "";
        QTest::newRow("Sent") << 1 << 4 << 3 << "to@example.org" << "(3)";
        QTest::newRow("Drafts") << 1 << 3 << 2 << "to@example.org" << "(2)";
        QTest::newRow("Outbox") << 1 << 2 << 1 << "to@example.org" << "";
        QTest::newRow("Trash") << 1 << 6 << 1 << "from@example.org" << "";
        QTest::newRow("custom folder 4") << 2 << 4 << 1 << "from@example.org" << "";
    }

    void cardTexts()
    {
        QFETCH(int, folderType);
        QFETCH(int, folderId);
        QFETCH(int, inConversation);
        QFETCH(QString, address);
        QFETCH(QString, count);
        Email email;
        email.setId(1);
        email.setFromAddress(QStringLiteral("from@example.org"));
        email.setSubject(QStringLiteral("Plans"));
        auto* item = new MessageItem;
        item->setEmail(email);
        item->setFolderType(folderType);
        item->setFolderId(folderId);
        item->setEmailsCountInConversation(inConversation);
        Address to(1, QStringLiteral("to@example.org"), QString(), Address::To);
        item->setAddressList({ to });
        MessageItemDelegate delegate;
        paintCard(delegate, item, false);
        QCOMPARE(delegate.cardWidget()->fromAddress(), address);
        QCOMPARE(delegate.cardWidget()->subject(), QStringLiteral("Plans"));
        auto* countLabel = cardChild<QLabel>(delegate, "emailsCountLabel");
        QCOMPARE(countLabel->text(), count);
        QCOMPARE(countLabel->isVisibleTo(const_cast<MessagesListItemWidget*>(delegate.cardWidget())),
            !count.isEmpty());
    }

    // The sender's (or, in Sent, the recipient's) words and the subject on a card read in the
    // order written: a control of direction left open in them turns nothing round.
    void cardOutsideWords_data() { addDirectionControlRows(); }
    void cardOutsideWords()
    {
        QFETCH(QChar, control);
        const QString name = QStringLiteral("Ann %1Lee <ann@example.org>").arg(control);
        for (const int folderId : { 1, 4 }) {
            Email email;
            email.setId(1);
            email.setFromAddress(name);
            email.setSubject(QStringLiteral("Invoice %1fdp.exe attached").arg(control));
            auto* item = new MessageItem;
            item->setEmail(email);
            item->setFolderType(1);
            item->setFolderId(folderId);
            item->setAddressList({ Address(1, name, QString(), Address::To) });
            MessageItemDelegate delegate;
            paintCard(delegate, item, false);
            const QString address = delegate.cardWidget()->fromAddress();
            QVERIFY2(readsInOrder(address) && address.endsWith(QLatin1String("Lee <ann@example.org>")),
                qPrintable(address));
            const QString subject = delegate.cardWidget()->subject();
            QVERIFY2(readsInOrder(subject) && subject.endsWith(QLatin1String("fdp.exe attached")), qPrintable(subject));
        }
    }

    // A megabyte of subject and of sender's name (a header keeps up to about a million
    // characters) is laid out as a line of each at every paint, with a mark where it was cut.
    void cardLongWords()
    {
        const QString words = QStringLiteral("Re: ") + QString(1000 * 1000, QLatin1Char('x'));
        Email email;
        email.setId(1);
        email.setFromAddress(words);
        email.setSubject(words);
        auto* item = new MessageItem;
        item->setEmail(email);
        MessageItemDelegate delegate;
        paintCard(delegate, item, false);
        for (const QString& shown : { delegate.cardWidget()->subject(), delegate.cardWidget()->fromAddress() }) {
            QVERIFY2(shown.size() <= OutsideText::kMaxLineLength, qPrintable(QString::number(shown.size())));
            QVERIFY(shown.startsWith(QLatin1String("Re: xx")) && shown.endsWith(QChar(0x2026)));
        }
    }

    // Today (by the UTC calendar) shows the time, any other day the date; a message
    // without sending date is dated by its receipt.
    void cardDates()
    {
        const QDate today(2024, 5, 10);
        QCOMPARE(MessageItemDelegate::cardDateText(QDateTime(today, QTime(8, 5)), today), QStringLiteral("08:05"));
        QCOMPARE(MessageItemDelegate::cardDateText(QDateTime(today.addDays(-1), QTime(23, 59)), today),
            QStringLiteral("05/09/2024"));

        Email email;
        email.setId(1);
        email.setReceivedDate(QDateTime(QDate(2020, 2, 3), QTime(10, 0), Qt::UTC));
        auto* item = new MessageItem;
        item->setEmail(email);
        MessageItemDelegate delegate;
        paintCard(delegate, item, false);
        QCOMPARE(delegate.cardWidget()->date(), QStringLiteral("02/03/2020"));
    }

    // Unread cards are light grey with bold texts, read ones white, a selected one blue
    // whatever its state.
    void cardStates_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("background");
        QTest::newRow("unread") << false << false << QColor(242, 242, 242);
        QTest::newRow("read") << true << false << QColor(Qt::white);
        QTest::newRow("unread, selected") << false << true << QColor(51, 153, 255);
        QTest::newRow("read, selected") << true << true << QColor(51, 153, 255);
    }

    void cardStates()
    {
        QFETCH(bool, read);
        QFETCH(bool, selected);
        QFETCH(QColor, background);
        Email email;
        email.setId(1);
        email.setRead(read);
        email.setImportance(LowImportance);
        auto* item = new MessageItem;
        item->setEmail(email);
        MessageItemDelegate delegate;
        const QImage image = paintCard(delegate, item, selected);
        QCOMPARE(QColor(image.pixel(298, 88)), background);
        QCOMPARE(cardChild<QWidget>(delegate, "subjectLabel")->font().bold(), !read);
        QCOMPARE(cardChild<QWidget>(delegate, "addressLabel")->font().bold(), !read);
        QCOMPARE(pixmapImage(cardChild<QLabel>(delegate, "iconLabel")),
            resourceImage(read ? QStringLiteral("icon-read.png") : QStringLiteral("icon-unread.png")));
        QCOMPARE(pixmapImage(cardChild<QLabel>(delegate, "importanceLabel")),
            resourceImage(QStringLiteral("importance-low.png")));
    }

    void importance_data()
    {
        QTest::addColumn<int>("importance");
        QTest::addColumn<QString>("icon");
        QTest::newRow("normal") << 1 << "";
        QTest::newRow("high") << 2 << "importance-high.png";
        QTest::newRow("low") << 0 << "importance-low.png";
        QTest::newRow("out of range") << 7 << "importance-low.png";
    }

    void importance()
    {
        QFETCH(int, importance);
        QFETCH(QString, icon);
        MessagesListItemWidget widget;
        widget.setImportance(MessageImportance(importance));
        auto* label = widget.findChild<QLabel*>(QStringLiteral("importanceLabel"));
        QCOMPARE(label->isVisibleTo(&widget), !icon.isEmpty());
        if (!icon.isEmpty()) {
            QCOMPARE(pixmapImage(label), resourceImage(icon));
        }
    }

    // The excerpt: the body's plain text, whitespace collapsed, cut at 200 characters,
    // worked out once per message.
    void excerpt()
    {
        const QString body = QStringLiteral("<html><body><p>Dear  team,</p>\n<p><b>all</b>\tgood</p>")
            + QStringLiteral("<p>%1</p></body></html>").arg(QString(300, QLatin1Char('x')));
        const QString expected = (QStringLiteral("Dear team, all good ") + QString(300, QLatin1Char('x'))).left(200);
        MessagesListItemWidget widget;
        widget.setText(body);
        QCOMPARE(widget.text(), expected);

        Email email;
        email.setEmailText(QStringLiteral("plain text"));
        email.setEmailHtml(body);
        MessageItem item;
        item.setEmail(email);
        QCOMPARE(item.excerpt(), expected);
        email.setEmailHtml(QString());
        item.setEmail(email);
        QCOMPARE(item.excerpt(), QStringLiteral("plain text"));
    }

    // A message without HTML: its text as written, never read as markup.
    void plainTextExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("excerpt");
        QTest::newRow("a tag named in the text") << "Please check the <script> tag\nin the  template."
                                                 << "Please check the <script> tag in the template.";
        QTest::newRow("brackets") << "a<b and c>d" << "a<b and c>d";
        QTest::newRow("references") << "AT&amp;T &lt;b&gt; <!-- x -->" << "AT&amp;T &lt;b&gt; <!-- x -->";
    }

    void plainTextExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(QString, excerpt);
        Email email;
        email.setEmailText(text);
        MessageItem item;
        item.setEmail(email);
        QCOMPARE(item.excerpt(), excerpt);
    }

    // The excerpt reads the HTML as the view does (a blank other than ASCII ends no tag name, so
    // it is no title or xmp element the view hides), shows controls of direction as U+FFFD and
    // line breaks as blanks, and cuts whole characters.
    void excerptAsShown_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("excerpt");
        const QString x199(199, QLatin1Char('x'));
        QTest::newRow("override in HTML") << "<p>Your refund of 100 EUR is &#x202E;deifirev ton</p>" << ""
                                          << "Your refund of 100 EUR is \ufffddeifirev ton";
        QTest::newRow("override in plain text") << "" << "Your refund of 100 EUR is \u202edeifirev ton"
                                                << "Your refund of 100 EUR is \ufffddeifirev ton";
        QTest::newRow("isolate left open") << "<p>&#x2067;paid &#x2069;&#x2066;not</p>" << ""
                                           << "\ufffdpaid \ufffd\ufffdnot";
        QTest::newRow("separators") << "<p>Invoice paid in full&#x2028;NOT PAID\u0085really</p>" << ""
                                    << "Invoice paid in full NOT PAID really";
        QTest::newRow("no-break space in a title tag") << "<title\u00a0>Shown</title\u00a0> too" << ""
                                                       << "Shown too";
        QTest::newRow("no-break space in an xmp end tag") << "<xmp>hidden</xmp\u00a0> hidden too</xmp>shown" << ""
                                                           << "shown";
        QTest::newRow("pair at the cut") << "" << x199 + QStringLiteral("\U0001F600 more") << x199;
        QTest::newRow("accent at the cut") << "<p>" + x199 + "e&#x301; more</p>" << "" << x199;
        QTest::newRow("flag at the cut") << "" << x199.left(198) + QStringLiteral("\U0001F1E9\U0001F1EA more")
                                         << x199.left(198);
    }
    void excerptAsShown()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, excerpt);
        Email email;
        email.setEmailHtml(html);
        email.setEmailText(text);
        MessageItem item;
        item.setEmail(email);
        QCOMPARE(item.excerpt(), excerpt);
    }

    // A body naming local files in its style sheet, backgrounds and images gives its excerpt
    // without any of them read (/dev/zero would never end).
    void excerptReadsNoFile()
    {
        QTemporaryDir dir;
        const QString canary = dir.filePath(QStringLiteral("canary.css"));
        QFile file(canary);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("p { color: red }") > 0);
        file.close();
        FileOpenWatch watch(canary);
        QVERIFY(watch.isValid());
        Email email;
        email.setEmailHtml(FileOpenWatch::htmlNaming(canary));
        MessageItem item;
        item.setEmail(email);
        QVERIFY2(item.excerpt().startsWith(QLatin1String("Hello reader")), qPrintable(item.excerpt()));
        QCOMPARE(watch.opens(), 0);
    }

    // One line high, three lines of text: cut and elided; widened until it fits: not
    // elided, reported once.
    void elidedLabel()
    {
        ElidedLabel label(QStringLiteral("first line of text second line of text third line of text"));
        const int lineHeight = label.fontMetrics().lineSpacing();
        label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("first line of")), lineHeight);
        QSignalSpy changes(&label, &ElidedLabel::elisionChanged);
        label.grab();
        QVERIFY(label.isElided());
        QCOMPARE(changes.size(), 1);
        label.resize(label.fontMetrics().horizontalAdvance(label.text()) + 20, lineHeight);
        label.grab();
        label.grab();
        QVERIFY(!label.isElided());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }
};

QTEST_MAIN(TestMessagesListView)
#include "tst_messageslistview.moc"
