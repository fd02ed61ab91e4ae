#include "database/email.h"
#include "mainwindowstart.h"
#include "progress.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/outsidetext.h"
#include "trywait.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/addressbook/blacklistdialog.h"
#include "ui/addressbook/contactpropertiesdialog.h"
#include "ui/addressbook/grouppropertiesdialog.h"
#include "ui/addressbook/newaddressbookdialog.h"
#include "ui/common/backgroundcall.h"
#include "ui/compose/readmailform.h"
#include "ui/compose/sendmailform.h"
#include "ui/contactsimport/importcontactswizard.h"
#include "ui/contactsimport/invitecontactswizard.h"
#include "ui/importexport/exportdatawizard.h"
#include "ui/importexport/importdatawizard.h"
#include "ui/importexport/importmessageswizard.h"
#include "ui/importexport/selectactiondialog.h"
#include "ui/mainwindow/elidedlabel.h"
#include "ui/mainwindow/failuretext.h"
#include "ui/mainwindow/messageslistitemwidget.h"
#include "ui/settings/addnewaccountdialog.h"
#include "ui/settings/addnewfolderdialog.h"
#include "ui/settings/applicationsettingsdialog.h"
#include "ui/settings/apppassworddialog.h"
#include "ui/settings/brevantaccountdialog.h"
#include "ui/settings/deletecustomfolderdialog.h"
#include "ui/settings/enterpassworddialog.h"
#include "ui/settings/importcontactsdialog.h"
#include "ui/settings/loginfaileddialog.h"
#include "ui/settings/selectcustomfolderdialog.h"
#include "ui/settings/settingsdialog.h"
#include "ui/signatures/managesignaturesdialog.h"
#include "ui/signatures/signaturenamedialog.h"
#include "windowshot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItem>
#include <QStatusBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace DbTest;

namespace {
// The smallest screen the windows are made for, in device-independent pixels, and what of its
// height a title bar and a panel take.
const QSize kScreen(1366, 768);
const int kDecorationHeight = 64;
const int kPlacementSlack = 4;
const char kScaleVariable[] = "QT_SCALE_FACTOR";
const int kChildTimeoutMs = 280000;

QString describe(const QWidget* widget)
{
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    return QStringLiteral("%1 %2x%3").arg(name).arg(widget->width()).arg(widget->height());
}

QString plainText(const QLabel* label)
{
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()))) {
        return label->text();
    }
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The widget lies inside each of its ancestors up to the window: a layout that cannot give
// its items their minimum size pushes them over the edge, where they are cut.
bool insideAncestors(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* child = widget; child != window && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (parent->inherits("QAbstractScrollArea")
            || (parent->parentWidget() && parent->parentWidget()->inherits("QAbstractScrollArea"))) {
            return true;
        }
        const QRect area = child->geometry();
        if (!parent->rect().contains(area)) {
            return false;
        }
    }
    return true;
}

// The room a button needs for its text, its icon and its check or menu indicator: a few
// pixels less than its size hint, which also asks for padding that a flat button lacks.
QSize buttonTextArea(QAbstractButton* button)
{
    const QFontMetrics metrics(button->font());
    QStyle* style = button->style();
    // A mnemonic's "&" is not drawn.
    QString shown = button->text();
    shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    const int textWidth = metrics.horizontalAdvance(shown);
    const int textHeight = metrics.height();
    const QSize icon = button->icon().isNull() ? QSize() : button->iconSize();
    const int margins = 4;
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        const int menu = tool->popupMode() == QToolButton::MenuButtonPopup
            ? style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool)
            : 0;
        switch (tool->toolButtonStyle()) {
        case Qt::ToolButtonTextUnderIcon:
            return QSize(qMax(icon.width(), textWidth) + menu + margins, icon.height() + textHeight);
        case Qt::ToolButtonIconOnly:
            return QSize();
        case Qt::ToolButtonTextOnly:
            return QSize(textWidth + menu + margins, textHeight);
        default:
            return QSize(icon.width() + textWidth + menu + margins, qMax(icon.height(), textHeight));
        }
    }
    if (qobject_cast<QCheckBox*>(button) || button->inherits("QRadioButton")) {
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
        return QSize(indicator + textWidth, textHeight);
    }
    const int iconWidth = icon.isEmpty() ? 0 : icon.width() + 4;
    return QSize(iconWidth + textWidth + 2 * margins, qMax(icon.height(), textHeight));
}

// What of a button's, label's, tab's or group box's text is not shown.
QStringList cutTexts(QWidget* window)
{
    QStringList problems;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : qAsConst(widgets)) {
        if (!widget->isVisibleTo(window) || widget->window() != window) {
            continue;
        }
        const QFontMetrics metrics(widget->font());
        QString text;
        bool cut = false;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = plainText(label);
            if (text.trimmed().isEmpty()) {
                continue;
            }
            if (label->wordWrap()) {
                cut = label->heightForWidth(label->width()) > label->height();
            } else {
                const QSize hint = label->minimumSizeHint();
                cut = hint.width() > label->width() || hint.height() > label->height();
            }
        } else if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
            text = elided->text();
            cut = elided->isElided();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (text.isEmpty()) {
                continue;
            }
            const QSize needed = buttonTextArea(button);
            cut = needed.width() > button->width() || needed.height() > button->height();
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i);
                const int needed = metrics.horizontalAdvance(tabs->tabText(i));
                if (!tabs->isTabVisible(i)) {
                    continue;
                }
                if (tab.width() < needed || tab.height() < metrics.height() || !tabs->rect().contains(tab)) {
                    problems << QStringLiteral("tab \"%1\" is cut (%2x%3)")
                                    .arg(tabs->tabText(i))
                                    .arg(tab.width())
                                    .arg(tab.height());
                }
            }
            continue;
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
            if (text.isEmpty()) {
                continue;
            }
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = text;
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect label
                = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            cut = !group->rect().contains(label) || label.width() < metrics.horizontalAdvance(text);
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            text = line->text();
            if (text.isEmpty() || line->echoMode() != QLineEdit::Normal) {
                continue;
            }
            // The frame and the edit's own margins take a few pixels of each side.
            const int frame = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line);
            cut = metrics.horizontalAdvance(text) > line->width() - 2 * frame - 4;
        } else {
            continue;
        }
        if (cut || !insideAncestors(widget, window)) {
            problems << QStringLiteral("\"%1\" is cut in %2").arg(text.simplified(), describe(widget));
        }
    }
    return problems;
}

// Where a window opens: centred on its parent window; one without a parent on the window it
// was opened over, or on the screen when there was none.
QStringList placementProblems(QWidget* window, const QWidget* openedOver = nullptr)
{
    QStringList problems;
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : openedOver;
    const QPoint centre = parent ? parent->geometry().center() : window->screen()->availableGeometry().center();
    const QPoint offset = window->geometry().center() - centre;
    // A few pixels of frame and rounding either way.
    if (qAbs(offset.x()) > kPlacementSlack || qAbs(offset.y()) > kPlacementSlack) {
        problems << QStringLiteral("opens at %1,%2, %3,%4 away from the centre of its parent")
                        .arg(window->x())
                        .arg(window->y())
                        .arg(offset.x())
                        .arg(offset.y());
    }
    return problems;
}

// What a window manager does with a new window: it places it after it was asked to show it,
// here in the screen's centre. Until then the window's position is only the one it asked for.
class WindowManagerStandIn : public QObject
{
public:
    explicit WindowManagerStandIn(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            watched->removeEventFilter(this);
            auto* window = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                window,
                [window] {
                    QRect placed = window->frameGeometry();
                    placed.moveCenter(window->screen()->availableGeometry().center());
                    window->move(placed.topLeft());
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
};

QString scaleName()
{
    return QString::fromLatin1(qgetenv(kScaleVariable));
}
} // namespace

// The windows a user meets, rendered offscreen at one scale (the child run's QT_SCALE_FACTOR): each
// fits a 1366 x 768 screen, opens centred on its parent and shows every text of its buttons,
// labels, tabs and group boxes in full. The pictures are kept for a person to look at.
class TestWindowsAtScale : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    int m_account = 0;
    int m_message = 0;
    int m_remoteMessage = 0;
    // The dialogs of the first start, as the main window ran them, and what was wrong with them.
    QStringList m_firstStartDialogs;
    QStringList m_firstStartProblems;

    // A received message, `minutes` after the first: the newest is selected first.
    int addMessage(DbManager& db, const QString& subject, const QString& body, int minutes = 0)
    {
        Email email;
        email.setProfileId(m_account);
        email.setType(Inbox);
        email.setSubject(subject);
        email.setFromAddress(QStringLiteral("sender@example.org"));
        if (body.startsWith(QLatin1Char('<'))) {
            email.setEmailHtml(body);
            email.setRemoteContentBlocked(true);
        } else {
            email.setEmailText(body);
        }
        const QDateTime date = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC).addSecs(60 * minutes);
        email.setSendingDate(date);
        email.setReceivedDate(date);
        email.setImportance(NormalImportance);
        return db.addEmail(&email) ? email.id() : 0;
    }

    // Checks the window as it is now, keeps its picture and names what is wrong.
    QStringList check(QWidget* window, const QString& name, bool placed = true, const QWidget* openedOver = nullptr)
    {
        const QImage image = WindowShot::render(window);
        const QString path = WindowShot::keep(image, QStringLiteral("layout-%1-x%2").arg(name, scaleName()));
        qInfo("%s: %s", qPrintable(name), qPrintable(path));
        QStringList problems = cutTexts(window);
        // The main window is as large as the screen; the others open at their own size.
        const QSize free(kScreen.width(), kScreen.height() - kDecorationHeight);
        const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
        const QSize size = placed ? window->size().expandedTo(least) : least;
        if (size.width() > free.width() || size.height() > free.height()) {
            problems << QStringLiteral("needs %1x%2").arg(size.width()).arg(size.height());
        }
        if (placed) {
            problems += placementProblems(window, openedOver);
        }
        return problems;
    }

    // A modal dialog as the window runs it: checked at its exec().
    QStringList checkModal(const std::function<void()>& open, const QString& name,
        const std::function<void(QDialog*)>& prepare = {}, const QWidget* openedOver = nullptr)
    {
        QStringList problems;
        int runs = 0;
        DialogSeam::setDialogResponder([&](QDialog* dialog) {
            ++runs;
            if (prepare) {
                prepare(dialog);
            }
            problems = check(dialog, name, true, openedOver);
            return int(QDialog::Rejected);
        });
        open();
        DialogSeam::setDialogResponder({});
        if (runs != 1) {
            problems << QStringLiteral("the dialog ran %1 times").arg(runs);
        }
        return problems;
    }

    template<typename T> static T* topLevel()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(widget)) {
                return window;
            }
        }
        return nullptr;
    }

    // The first start's chain runs as the window first shows: each dialog is checked as it runs
    // and let through (the invitations closed), the parentless ones against the main window.
    void watchFirstStart()
    {
        QSettings settings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("first_start"), true);
        settings.sync();
        new WindowManagerStandIn(m_window.data());
        DialogSeam::setDialogResponder([this](QDialog* dialog) {
            const QString name = qobject_cast<BrevantAccountDialog*>(dialog) ? QStringLiteral("signin")
                : qobject_cast<ImportContactsDialog*>(dialog)                ? QStringLiteral("import-prompt")
                : qobject_cast<ImportContactsWizard*>(dialog)                ? QStringLiteral("import-contacts")
                : qobject_cast<InviteContactsWizard*>(dialog)                ? QStringLiteral("invite-contacts")
                                                              : QString::fromLatin1(dialog->metaObject()->className());
            m_firstStartDialogs << name;
            for (const QString& problem : check(dialog, QStringLiteral("firststart-") + name, true, m_window.data())) {
                m_firstStartProblems << name + QLatin1String(": ") + problem;
            }
            return int(qobject_cast<InviteContactsWizard*>(dialog) ? QDialog::Rejected : QDialog::Accepted);
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startMainWindow(
            m_registry, m_window,
            [this](TestDbManager& db) {
                m_account = addAccount(db, QStringLiteral("one@example.org"));
                m_message
                    = addMessage(db, QStringLiteral("Quarterly figures"), QStringLiteral("The figures are attached."));
                // A long subject, and a remote picture that shows the remote-content banner.
                m_remoteMessage = addMessage(db,
                    QStringLiteral("Minutes of the annual meeting of the members, with the budget, the list of "
                                   "the new members and the dates of next year's meetings"),
                    QStringLiteral("<p>Minutes</p><img src=\"http://127.0.0.1:47001/logo.png\">"), -1);
            },
            [this] { watchFirstStart(); }));
        // The chain runs once the window is on the screen; firstStart() tells what it showed.
        const bool ran = TryWait::until([this] { return m_firstStartDialogs.size() >= 4; }, kTryWaitMs);
        Q_UNUSED(ran);
        DialogSeam::setDialogResponder({});
        QVERIFY(m_account > 0 && m_message > 0 && m_remoteMessage > 0);
        // A main window as large as the screen, centred on the test's own (smaller) screen, so
        // that a window centred on it is not pushed back into the screen.
        m_window->resize(kScreen);
        QRect frame(QPoint(), kScreen);
        frame.moveCenter(m_window->screen()->availableGeometry().center());
        m_window->move(frame.topLeft());
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), kScreen, kTryWaitMs);
    }

    void cleanupTestCase()
    {
        DialogSeam::setDialogResponder({});
        m_window.reset();
    }

    // The sign-in and what follows it at the first start open centred on the main window, like
    // every other dialog.
    void firstStart()
    {
        QCOMPARE(
            m_firstStartDialogs, (QStringList { "signin", "import-prompt", "import-contacts", "invite-contacts" }));
        QVERIFY2(m_firstStartProblems.isEmpty(), qPrintable(m_firstStartProblems.join(QLatin1Char('\n'))));
    }

    // The busy dialog: whole texts and its title, with room for the title bar's icon and buttons.
    void busyDialog_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("busy") << false;
        QTest::newRow("busy-cancel") << true;
    }

    void busyDialog()
    {
        QFETCH(bool, cancel);
        QPointer<QProgressDialog> busy = showBusyDialog(m_window.data(), QStringLiteral("Checking the address..."),
            cancel ? std::function<void()>([] {}) : std::function<void()>());
        QStringList problems = check(busy, QStringLiteral("dialog-%1").arg(QTest::currentDataTag()));
        // A title bar's font is often larger and bold; its icon and three buttons take about 150 pixels.
        const QString title = busy->windowTitle();
        const int needed = QFontMetrics(busy->font()).horizontalAdvance(title) * 6 / 5 + 150;
        if (title.isEmpty() || busy->width() < needed) {
            problems
                << QStringLiteral("title \"%1\" needs %2 pixels, has %3").arg(title).arg(needed).arg(busy->width());
        }
        delete busy.data();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void mainWindow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Home") << 0;
        QTest::newRow("Accounts") << 1;
    }

    void mainWindow()
    {
        QFETCH(int, tab);
        m_window->findChild<QTabWidget*>(QStringLiteral("tabWidgetToolBar"))->setCurrentIndex(tab);
        const QStringList problems
            = check(m_window.data(), QStringLiteral("mainwindow-%1").arg(QTest::currentDataTag()), false);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A failure of several lines (the server's words and what to do) while the account's page
    // shows: the text keeps to a bounded area of the status bar, so the page keeps every text
    // whole inside the window, its "Accounts" section included; the account's next success
    // clears it.
    void failureText()
    {
        // The window's size at the first start (its form's), smaller than the screen.
        const QSize firstStart(878, 597);
        const QRect home = m_window->geometry();
        m_window->resize(firstStart);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), firstStart, kTryWaitMs);
        auto* tree = m_window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
        const QPersistentModelIndex folder = tree->currentIndex();
        tree->setCurrentIndex(m_window->profileItem(m_account)->index());
        auto* accounts = m_window->findChild<QLabel*>(QStringLiteral("labelAccountActions"));
        QTRY_VERIFY_WITH_TIMEOUT(accounts->isVisible(), kTryWaitMs);
        auto* text = m_window->findChild<FailureText*>(QStringLiteral("mailErrorText"));
        const int barHeight = m_window->statusBar()->height();
        Progress* progress = Manager::instance()->profileProgress(m_account);
        // Longer than the area, with a run of characters no line can break at a blank.
        const QString failure = QStringLiteral(
            "The mail server pop.example.org refused the login with this reply: \"-ERR [SYS/TEMP] Server shutting "
            "down for maintenance; all sessions are closed and new logins are refused until the maintenance "
            "ends\". This is a passing problem of the server: try again later. %1")
                                    .arg(QString(160, QLatin1Char('x')));
        emit progress->incomingStarted(m_account);
        emit progress->incomingError(0, failure);
        QVERIFY(text->isVisible() && text->text().endsWith(failure));
        QStringList problems = check(m_window.data(), QStringLiteral("mainwindow-failure"), false);
        const int lineSpacing = text->fontMetrics().lineSpacing();
        if (text->height() > FailureText::kMaxLines * lineSpacing + 4
            || m_window->statusBar()->height() > barHeight + FailureText::kMaxLines * lineSpacing) {
            problems << QStringLiteral("the failure takes %1 pixels, the status bar grew from %2 to %3")
                            .arg(text->height())
                            .arg(barHeight)
                            .arg(m_window->statusBar()->height());
        }
        if (m_window->size() != firstStart) {
            problems << QStringLiteral("the window grew to %1x%2").arg(m_window->width()).arg(m_window->height());
        }
        // The page's sections stay in view: above the status bar, whole.
        auto* page = m_window->findChild<QScrollArea*>(QStringLiteral("accountStartPageScroll"));
        const QRect view(page->viewport()->mapTo(m_window.data(), QPoint()), page->viewport()->size());
        const QRect heading(accounts->mapTo(m_window.data(), QPoint()), accounts->size());
        if (!view.contains(heading) || heading.bottom() >= m_window->statusBar()->y()) {
            problems << QStringLiteral("\"Accounts\" at %1,%2 %3x%4 is not whole in the page's view %5,%6 %7x%8")
                            .arg(heading.x())
                            .arg(heading.y())
                            .arg(heading.width())
                            .arg(heading.height())
                            .arg(view.x())
                            .arg(view.y())
                            .arg(view.width())
                            .arg(view.height());
        }
        // The account's next success clears it.
        emit progress->incomingStarted(m_account);
        emit progress->incomingFinished(0);
        QVERIFY(!text->isVisible());
        tree->setCurrentIndex(folder);
        m_window->setGeometry(home);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), home, kTryWaitMs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void failureTextsWhole_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("advice"); // the end that stays in view
        QTest::addColumn<bool>("whole"); // else the middle gives way
        const QString notSent = QStringLiteral("The message \"%1\" was not sent: the server refused the recipient "
                                               "nobody@example.org (550 5.1.1 <nobody@example.org>: Recipient address "
                                               "rejected: User unknown in local recipient table). ");
        const QString correct
            = QStringLiteral("Correct the address in the Outbox; until then it is tried again later.");
        QTest::newRow("a refused recipient")
            << true << notSent.arg(QStringLiteral("Quarterly figures")) + correct << correct << true;
        const QString login = QStringLiteral("Check the login name and the password in the account's settings.");
        QTest::newRow("a refused login")
            << false
            << QStringLiteral("The mail server pop.example.org refused the login with this reply: \"-ERR [AUTH] "
                              "Authentication failed; the account is locked for an hour after too many failed "
                              "logins\". ")
                + login
            << login << true;
        // Quoted as the sender quotes a subject: a line of it.
        QTest::newRow("a subject of a thousand words")
            << true << notSent.arg(OutsideText::shown(QStringLiteral("figures ").repeated(1000).trimmed())) + correct
            << correct << false;
    }

    // A failure at the window's size on the smallest screen: its area shows every line of it, at
    // most FailureText::kMaxLines, inside the window; a longer one shows its start and what to do,
    // and its tool tip and a copy hold it whole, as plain words.
    void failureTextsWhole()
    {
        QFETCH(bool, outgoing);
        QFETCH(QString, cause);
        QFETCH(QString, advice);
        QFETCH(bool, whole);
        QCOMPARE(m_window->size(), kScreen);
        auto* text = m_window->findChild<FailureText*>(QStringLiteral("mailErrorText"));
        Progress* progress = Manager::instance()->profileProgress(m_account);
        outgoing ? emit progress->outgoingStarted(m_account) : emit progress->incomingStarted(m_account);
        outgoing ? emit progress->outgoingError(0, cause) : emit progress->incomingError(0, cause);
        QVERIFY(text->isVisible() && text->text().endsWith(cause));
        const QString prefix = text->text().left(text->text().size() - cause.size());
        QStringList problems
            = check(m_window.data(), QStringLiteral("mainwindow-failure-%1").arg(QTest::currentDataTag()), false);
        const QString shown = text->toPlainText();
        if (whole ? shown != text->text() : !shown.startsWith(prefix) || !shown.endsWith(advice)) {
            problems << QStringLiteral("shows \"%1\"").arg(shown);
        }
        // Every line of what it shows in view, no scrolling.
        const int lines = qRound(text->viewport()->height() / QFontMetricsF(text->font()).lineSpacing());
        if (text->verticalScrollBar()->maximum() > 0 || lines > FailureText::kMaxLines) {
            problems << QStringLiteral("%1 lines in view, scrolls up to %2")
                            .arg(lines)
                            .arg(text->verticalScrollBar()->maximum());
        }
        const QRect area(text->mapTo(m_window.data(), QPoint()), text->size());
        if (!m_window->rect().contains(area)) {
            problems << QStringLiteral("the area %1,%2 %3x%4 leaves the window")
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height());
        }
        QTextDocument tip;
        tip.setHtml(text->toolTip());
        if (tip.toPlainText() != text->text()) {
            problems << QStringLiteral("the tool tip shows \"%1\"").arg(tip.toPlainText());
        }
        text->selectAll();
        text->copy();
        if (QApplication::clipboard()->text() != text->text()) {
            problems << QStringLiteral("a copy holds \"%1\"").arg(QApplication::clipboard()->text());
        }
        outgoing ? emit progress->outgoingStarted(m_account) : emit progress->incomingStarted(m_account);
        outgoing ? emit progress->outgoingFinished(0) : emit progress->incomingFinished(0);
        QVERIFY(!text->isVisible());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The preview keeps its width whichever message is shown, the one with the long subject
    // and the remote-content banner included: the splitter widens a pane whose content needs
    // more than it has, and never narrows it again.
    void previewWidth()
    {
        auto* list = m_window->findChild<QListView*>(QStringLiteral("messagesListView"));
        QWidget* preview = m_window->findChild<QWidget*>(QStringLiteral("layoutWidget1"));
        QWidget* banner = m_window->findChild<QWidget*>(QStringLiteral("blockedContentInfoWidget"));
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 2, kTryWaitMs);
        // A narrow preview, as a user may leave it, but wide enough for its buttons.
        auto* splitter = m_window->findChild<QSplitter*>(QStringLiteral("splitter_rightPanel"));
        const QList<int> sizes = splitter->sizes();
        const int narrow = preview->minimumSizeHint().width() + 10;
        splitter->setSizes({ sizes.at(0) + sizes.at(2) - narrow, sizes.at(1), narrow });
        QList<int> widths;
        for (int row : { 0, 1, 0 }) {
            list->setCurrentIndex(list->model()->index(row, 0));
            if (row == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), kTryWaitMs);
            }
            // Rendered first: the splitter takes up a changed minimum width only when its turn comes.
            WindowShot::keep(WindowShot::render(m_window.data()),
                QStringLiteral("layout-mainwindow-message%1-x%2").arg(row).arg(scaleName()));
            widths << preview->width();
        }
        QCOMPARE(widths, QList<int>({ widths.first(), widths.first(), widths.first() }));
    }

    // The rows of the message list are drawn by one widget: each of its lines fits whole.
    void messageRows()
    {
        WindowShot::render(m_window.data());
        QList<MessagesListItemWidget*> rows;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* row = qobject_cast<MessagesListItemWidget*>(widget)) {
                rows << row;
            }
        }
        QCOMPARE(rows.size(), 1);
        for (ElidedLabel* line : rows.first()->findChildren<ElidedLabel*>()) {
            QVERIFY2(line->height() >= QFontMetrics(line->font()).height(),
                qPrintable(QStringLiteral("%1 is %2 high").arg(line->objectName()).arg(line->height())));
        }
    }

    void compose()
    {
        m_window->showSendMailDialogFor(m_account);
        QPointer<SendMailForm> form = topLevel<SendMailForm>();
        QVERIFY(form);
        const QStringList problems = check(form, QStringLiteral("compose"));
        form->setWindowModified(false);
        delete form;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void readWindow()
    {
        m_window->showReadMessageDialog(m_message);
        QPointer<ReadMailForm> form = topLevel<ReadMailForm>();
        QVERIFY(form);
        const QStringList problems = check(form, QStringLiteral("read"));
        delete form;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void settings_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("identity") << int(AccountIdentityFormId);
        QTest::newRow("server") << int(ServerSettingsFormId);
    }

    void settings()
    {
        QFETCH(int, page);
        const QStringList problems = checkModal(
            [&] {
                SettingsDialog dialog(m_window.data());
                dialog.setDefaultProfile(m_account, SettingsFormId(page));
                DialogSeam::exec(&dialog);
            },
            QStringLiteral("settings-%1").arg(QTest::currentDataTag()),
            [](QDialog* dialog) {
                for (auto* edit : dialog->findChildren<QLineEdit*>(QStringLiteral("incomingServerEdit"))) {
                    edit->setText(QStringLiteral("pop.example.test"));
                }
            });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void accountWizard_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("identity") << 0;
        QTest::newRow("server") << 1;
    }

    void accountWizard()
    {
        QFETCH(int, page);
        const QStringList problems = checkModal(
            [&] {
                AddNewAccountDialog wizard(m_window.data());
                wizard.setDefaults();
                DialogSeam::exec(&wizard);
            },
            QStringLiteral("wizard-%1").arg(QTest::currentDataTag()),
            [page](QDialog* dialog) {
                dialog->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->setCurrentIndex(page);
                for (auto* edit : dialog->findChildren<QLineEdit*>(QStringLiteral("incomingServerEdit"))) {
                    edit->setText(QStringLiteral("pop.example.test"));
                }
            });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void addressBook()
    {
        m_window->showAddressBookWindow();
        QPointer<AddressBookWindow> book = topLevel<AddressBookWindow>();
        QVERIFY(book);
        const QStringList problems = check(book, QStringLiteral("addressbook"));
        book->close();
        delete book;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The other dialogs: named for what they do (not the designer's default "Dialog"), whole
    // texts, and within the screen.
    void dialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char* name : { "new password", "import and export", "group", "new book", "contact",
                 "block list", "application settings", "service account", "login failed", "new folder",
                 "delete folder", "move to folder", "signatures", "signature name", "import contacts",
                 "invite contacts", "export data", "import data", "import messages" }) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void dialogs()
    {
        QFETCH(QString, dialog);
        QWidget* parent = m_window.data();
        const QHash<QString, std::function<QDialog*()>> make {
            { QStringLiteral("new password"), [&] { return new EnterPasswordDialog(parent); } },
            { QStringLiteral("import and export"), [&] { return new SelectActionDialog(parent); } },
            { QStringLiteral("group"), [&] { return new GroupPropertiesDialog(parent); } },
            { QStringLiteral("new book"), [&] { return new NewAddressBookDialog(parent); } },
            { QStringLiteral("contact"), [&] { return new ContactPropertiesDialog(1, parent); } },
            { QStringLiteral("block list"), [&] { return new BlackListDialog(parent); } },
            { QStringLiteral("application settings"), [&] { return new ApplicationSettingsDialog(parent); } },
            { QStringLiteral("service account"), [&] { return new BrevantAccountDialog(parent); } },
            { QStringLiteral("login failed"), [&] { return new LoginFailedDialog(m_account, parent); } },
            { QStringLiteral("new folder"), [&] { return new AddNewFolderDialog(parent); } },
            { QStringLiteral("delete folder"), [&] { return new DeleteCustomFolderDialog(parent); } },
            { QStringLiteral("move to folder"), [&] { return new SelectCustomFolderDialog(m_account, parent); } },
            { QStringLiteral("signatures"), [&] { return new ManageSignaturesDialog(parent); } },
            { QStringLiteral("signature name"), [&] { return new SignatureNameDialog(parent); } },
            { QStringLiteral("import contacts"), [&] { return new ImportContactsWizard(parent); } },
            { QStringLiteral("invite contacts"), [&] { return new InviteContactsWizard(parent); } },
            { QStringLiteral("export data"), [&] { return new ExportDataWizard(parent); } },
            { QStringLiteral("import data"), [&] { return new ImportDataWizard(parent); } },
            { QStringLiteral("import messages"), [&] { return new ImportMessagesWizard(parent); } },
        };
        QPointer<QDialog> window(make.value(dialog)());
        QStringList problems = check(window, QStringLiteral("dialog-%1").arg(dialog).replace(QLatin1Char(' '), QLatin1Char('-')), false);
        const QString title = window->windowTitle();
        if (title.isEmpty() || title == QLatin1String("Dialog") || title == QLatin1String("Form")) {
            problems << QStringLiteral("titled \"%1\"").arg(title);
        }
        window->hide();
        delete window;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The help window, a tool window of the main window, opens on it.
    void help()
    {
        m_window->showHelp();
        QPointer<QWidget> view = m_window->findChild<QWidget*>(QStringLiteral("helpView"));
        QVERIFY(view);
        const QStringList problems = check(view, QStringLiteral("help"));
        delete view;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Dialogs and message boxes made without a parent open on the main window they are asked
    // from, wherever it stands, not in the screen's centre.
    void withoutParent_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char* name : { "block list", "invite contacts", "message box", "question", "text input" }) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void withoutParent()
    {
        QFETCH(QString, dialog);
        const QRect home = m_window->geometry();
        const QRect moved = home.translated(-40, -12);
        m_window->setGeometry(moved);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), moved, kTryWaitMs);
        m_window->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), m_window.data(), kTryWaitMs);
        const QString name = QStringLiteral("parentless-%1").arg(dialog).replace(QLatin1Char(' '), QLatin1Char('-'));
        QStringList problems;
        if (dialog == QLatin1String("message box") || dialog == QLatin1String("text input")) {
            // The seam's own dialogs, shown for real: checked and closed once they run.
            bool shown = false;
            // Not run when no dialog ran: it goes with this function.
            QObject context;
            QTimer::singleShot(0, &context, [&] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    shown = true;
                    problems = check(box, name, true, m_window.data());
                    box->close();
                }
            });
            if (dialog == QLatin1String("message box")) {
                DialogSeam::messageBox(nullptr, QMessageBox::Warning, QStringLiteral("BrevantMailClient"),
                    QStringLiteral("The attachment could not be saved."), QMessageBox::Ok);
            } else {
                DialogSeam::getText(nullptr, QStringLiteral("Add new word..."), QStringLiteral("Add new word:"),
                    QLineEdit::Normal, QString(), nullptr);
            }
            if (!shown) {
                problems << QStringLiteral("no dialog showed");
            }
        } else if (dialog == QLatin1String("question")) {
            // A box of our own run through the seam, as compose asks before sending.
            problems = checkModal(
                [] {
                    QMessageBox box(QMessageBox::Question, QStringLiteral("BrevantMailClient"),
                        QStringLiteral("Send this message without a subject?"), QMessageBox::Yes | QMessageBox::No);
                    DialogSeam::exec(&box);
                },
                name, {}, m_window.data());
        } else if (dialog == QLatin1String("block list")) {
            problems = checkModal([this] { m_window->showBlackList(); }, name, {}, m_window.data());
        } else {
            problems = checkModal([this] { m_window->inviteContacts(); }, name, {}, m_window.data());
        }
        m_window->setGeometry(home);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), home, kTryWaitMs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Asked before any window shows (the main window hidden here): centred on the screen.
    void passwordDialog_data()
    {
        QTest::addColumn<bool>("setMode");
        QTest::newRow("set") << true;
        QTest::newRow("enter") << false;
    }

    void passwordDialog()
    {
        QFETCH(bool, setMode);
        m_window->hide();
        const QStringList problems = checkModal(
            [&] {
                AppPasswordDialog dialog(setMode);
                DialogSeam::exec(&dialog);
            },
            QStringLiteral("password-%1").arg(QTest::currentDataTag()));
        m_window->show();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

// Runs the windows' checks once per scale, each in a process of its own: the scale is fixed
// before the application object exists.
class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }

    void scale_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("100 %") << QStringLiteral("1");
        QTest::newRow("200 %") << QStringLiteral("2");
    }

    void scale()
    {
        QFETCH(QString, factor);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kScaleVariable), factor);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QSignalSpy finished(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-silent") });
        QVERIFY(finished.wait(kChildTimeoutMs));
        const QByteArray output = child.readAll();
        fwrite(output.constData(), 1, size_t(output.size()), stdout);
        qInfo(
            "Pictures of the windows: %s/layout-*-x%s.png", qPrintable(WindowShot::artefactDir()), qPrintable(factor));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, "the windows fail at this scale");
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty(kScaleVariable)) {
        QCoreApplication app(argc, argv);
        TestWindowLayout test;
        return QTest::qExec(&test, argc, argv);
    }
    QApplication app(argc, argv);
    TestWindowsAtScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlayout.moc"
