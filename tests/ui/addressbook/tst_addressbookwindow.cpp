/*
 * Drives a live address book window through its widgets and public handlers, then compares what
 * the window shows with what the Manager returns from the store. For each test, init() resets the
 * books, drops the saved column layout and looks up the book ids. The test then stores its
 * contacts and groups and opens a window. Tests that expect message boxes or dialogs create an
 * Answers object, which holds the replies to give and records what was asked. The helpers ahead of
 * the class read and write the saved layout bytes by hand, so the format is checked independently
 * of the window's own code.
 */
#include "addressbooktestsupport.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/addressbook/contactpropertiesdialog.h"
#include "ui/addressbook/grouppropertiesdialog.h"
#include "ui/addressbook/newaddressbookdialog.h"
#include "ui/common/common.h"
#include "ui/common/lineedit.h"
#include "ui/compose/sendmailform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QtEndian>
#include <QtTest>

using namespace AddressBookTest;

namespace {
// Both names serve as lookup keys: init() turns them into book ids, and the tests find the tree
// rows by the same text. A store that names its books otherwise makes init() stop at its QVERIFY.
const QString kPersonal = QStringLiteral("Personal Address Book");
const QString kCollected = QStringLiteral("Collected Addresses");
// Logical column of "email_home", its index in kUids. It addresses the model and the header menu,
// so it stays 5 even when the user has dragged the column elsewhere.
const int kEmailHomeColumn = 5;

// One saved column record and layout as the bytes of "ContactsTableColumns" hold them.
struct SavedColumn
{
    QString uid;
    // Visual position, 0 being leftmost. The logical column is not stored here; it is the index of
    // the record in SavedLayout::columns.
    quint32 pos;
    bool visible;
    quint32 width;
};

struct SavedLayout
{
    // The only signed number of the record. It travels as the same four bytes as the others, and
    // decodeLayouts() casts it back.
    qint32 bookId;
    // A logical column, not a visual position, so moving columns does not change it.
    quint32 sortColumn;
    // The numeric value of Qt::SortOrder: 0 ascending, 1 descending.
    quint32 sortOrder;
    QList<SavedColumn> columns;
};

// Read byte by byte, big-endian, without QDataStream.
class BytesReader
{
public:
    explicit BytesReader(const QByteArray& bytes)
        : m_bytes(bytes)
    { }
    // Sticky: once a number is asked for past the end, this stays false for the rest of the
    // reader's life. Callers may therefore read several values in a row and check once afterwards.
    bool ok() const { return m_ok; }
    quint32 u32()
    {
        // A number needs all four of its bytes. With 10 bytes and the position at 8, 12 > 10
        // fails: the result is 0 and the position does not move.
        if (m_at + 4 > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        // qFromBigEndian() accepts an unaligned address, which matters because the strings and
        // one-byte flags leave later numbers at arbitrary offsets.
        const quint32 value = qFromBigEndian<quint32>(m_bytes.constData() + m_at);
        m_at += 4;
        return value;
    }
    quint8 u8()
    {
        if (m_at + 1 > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        return quint8(m_bytes.at(m_at++));
    }
    // The length counts bytes, not characters: "notes" is stored with length 10 and gives five
    // QChars.
    QString utf16(quint32 length)
    {
        QString text;
        for (quint32 i = 0; i + 1 < length + 1 && i < length; i += 2) {
            // Each byte goes through quint8 before it is combined. Where char is signed, a low
            // byte of 0xE9 would otherwise widen to a negative int and set all the bits of the
            // high byte.
            text += QChar(ushort((quint8(m_bytes.at(m_at + int(i))) << 8) | quint8(m_bytes.at(m_at + int(i) + 1))));
        }
        m_at += int(length);
        return text;
    }

private:
    QByteArray m_bytes;
    int m_at = 0;
    bool m_ok = true;
};

// The layout is a count, then for each book its id, sort column, sort order and number of columns,
// followed by the column records. Input that ends too early gives an empty list rather than the
// part that could be read, so a test comparing the number of layouts fails clearly.
QList<SavedLayout> decodeLayouts(const QByteArray& bytes)
{
    BytesReader reader(bytes);
    QList<SavedLayout> layouts;
    const quint32 count = reader.u32();
    // The ok() test bounds the loop by the data. A damaged count such as 0xffffffff ends it as
    // soon as a read fails, not after four billion rounds.
    for (quint32 i = 0; i < count && reader.ok(); ++i) {
        SavedLayout layout;
        layout.bookId = qint32(reader.u32());
        layout.sortColumn = reader.u32();
        layout.sortOrder = reader.u32();
        const quint32 columns = reader.u32();
        for (quint32 c = 0; c < columns && reader.ok(); ++c) {
            SavedColumn column;
            // The inner u32() takes the length first and moves the position to the start of the
            // text, which utf16() then reads.
            column.uid = reader.utf16(reader.u32());
            column.pos = reader.u32();
            column.visible = reader.u8() != 0;
            column.width = reader.u32();
            layout.columns << column;
        }
        layouts << layout;
    }
    // A layout cut off halfway has already been added to the list at this point, so the whole list
    // is thrown away when any read failed.
    return reader.ok() ? layouts : QList<SavedLayout>();
}

// The inverse of BytesReader::u32(). The length is passed to append() explicitly because the bytes
// usually contain zeros: 1 becomes 00 00 00 01, which would count as an empty C string.
void appendU32(QByteArray* bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes->append(raw, 4);
}

// A value with one layout for a book: the default columns, the given sort column and order.
QByteArray encodeLayout(int bookId, quint32 sortColumn, quint32 sortOrder, const QStringList& uids)
{
    QByteArray bytes;
    // The number of layouts in the value, always one here.
    appendU32(&bytes, 1);
    appendU32(&bytes, quint32(bookId));
    appendU32(&bytes, sortColumn);
    appendU32(&bytes, sortOrder);
    appendU32(&bytes, quint32(uids.size()));
    for (int i = 0; i < uids.size(); ++i) {
        // Length in bytes, two for each UTF-16 unit: "fax" is written as 6.
        appendU32(&bytes, quint32(uids.at(i).size() * 2));
        for (QChar c : uids.at(i)) {
            // High byte first, so 'f' (0x0066) becomes 00 66, the order BytesReader::utf16()
            // expects.
            bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        }
        // Each column is placed at its own logical index, so a restored layout shows no moved
        // columns.
        appendU32(&bytes, quint32(i));
        bytes.append(char(i == 0 ? 0 : 1)); // the first column hidden, every other shown
        // A width unlike the default of 150 lets layoutShown() tell a restored column from an
        // untouched one.
        appendU32(&bytes, 99);
    }
    return bytes;
}

// The identifiers in logical column order. layoutShown() names the columns by index, and
// layoutsPerBook() requires the saved records in exactly this order, so a column added to or moved
// within the table has to change here too, along with the literal indexes 5 and 16 and the count
// 17.
const QStringList kUids { "first_name", "middle_name", "last_name", "company", "job_title", "email_home", "email_work",
    "email_other", "display_as", "work_phone", "mobile_phone", "home_phone", "other_phone", "fax", "pager", "address",
    "notes" };

// A missing key comes back as an empty array. decodeLayouts() fails on its first number then and
// returns an empty list, so "nothing saved" and "unreadable" look alike to the tests.
QByteArray savedValue()
{
    return QSettings(getConfigIniFilePath(), QSettings::IniFormat).value(QStringLiteral("ContactsTableColumns")).toByteArray();
}

// A null array removes the key, which is how init() returns to a first run. An empty but non-null
// array would be stored as a value. The QSettings object writes its pending change when it is
// destroyed at the end of the function, so the file is up to date before a window opens.
void setSavedValue(const QByteArray& bytes)
{
    QSettings settings(getConfigIniFilePath(), QSettings::IniFormat);
    if (bytes.isNull()) {
        settings.remove(QStringLiteral("ContactsTableColumns"));
    } else {
        settings.setValue(QStringLiteral("ContactsTableColumns"), bytes);
    }
}

// Takes the list by value, so the caller's list keeps its order. For comparisons in which the
// order of the rows is not under test.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Fills the contact dialog's fields by object name and presses OK.
int acceptContact(QDialog* dialog, const QList<QPair<const char*, QString>>& fields)
{
    for (const auto& field : fields) {
        child<QLineEdit>(dialog, field.first)->setText(field.second);
    }
    QPushButton* ok = child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    // click() does nothing on a disabled button, so a dialog that does not accept the fields is
    // reported as cancelled.
    if (!ok->isEnabled()) {
        return QDialog::Rejected;
    }
    ok->click();
    // click() is synchronous: whatever the OK button triggers has already set the result code when
    // it is read here.
    return dialog->result();
}
} // namespace

// The address book window against the real data store in the test's own per-user folder.
class TestAddressBookWindow : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase() and shared by the whole run, so what init() does not reset,
    // such as the accounts added by accounts(), carries over from one test to the next.
    Manager* m_manager = nullptr;
    // A QPointer because the window may delete itself after close(). It turns null then, which
    // lets a test wait for the deletion and makes the delete in open() and cleanup() harmless.
    QPointer<AddressBookWindow> m_window;
    // Ids of the three books, looked up anew by init() for each test. Zero stands for a book that
    // was not found or not added.
    int m_personal = 0;
    int m_work = 0;
    int m_collected = 0;

    // Replaces any earlier window, so a test can call it again to see what a fresh window
    // restores. QVERIFY returns from the function it stands in: if the window is not exposed in
    // time the test is marked as failed, but the caller carries on after open().
    void open()
    {
        delete m_window;
        m_window = new AddressBookWindow(nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // This and the three accessors below search the window on each call, so no pointer is kept
    // into a window that open() or close() has destroyed.
    QTreeView* tree() { return child<QTreeView>(m_window, "booksTreeView"); }
    QTableView* table() { return child<QTableView>(m_window, "contactsTableView"); }
    QHeaderView* header() { return table()->horizontalHeader(); }
    QToolButton* button(const char* name) { return child<QToolButton>(m_window, name); }

    // Finds books and groups alike: the search starts at the first top-level row and descends into
    // children. It stops at the first exact match, so texts used in a test should be unique in the
    // tree. Without a match, value(0) yields an invalid index instead of failing on the empty
    // list.
    QModelIndex treeIndex(const QString& text)
    {
        const QModelIndexList found = tree()->model()->match(
            tree()->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }

    // Changes the current row as a user's click would, without depending on the row being scrolled
    // into view. An unknown text gives an invalid index, which leaves no row current.
    void select(const QString& text) { tree()->setCurrentIndex(treeIndex(text)); }

    // The tree as flat text, in row order. Groups get two leading spaces, so "  Team" under a book
    // cannot be mistaken for a book called "Team". Two levels are read.
    QStringList treeTexts()
    {
        QStringList texts;
        QAbstractItemModel* model = tree()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex book = model->index(row, 0);
            texts << book.data().toString();
            for (int g = 0; g < model->rowCount(book); ++g) {
                texts << QStringLiteral("  ") + model->index(g, 0, book).data().toString();
            }
        }
        return texts;
    }

    // Read from the model in row order, so sorting and search results show up in the list. Hiding
    // the e-mail column has no effect on it, since the model still has the data.
    QStringList shownEmails()
    {
        QStringList emails;
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            emails << table()->model()->index(row, kEmailHomeColumn).data().toString();
        }
        return emails;
    }

    // Replaces the selection. The Rows flag widens each index to its full row, and rows add up
    // because the old selection is cleared once, before the loop. The current index is left alone,
    // which is why editContact() sets that one separately.
    void selectRows(const QList<int>& rows)
    {
        table()->clearSelection();
        for (int row : rows) {
            table()->selectionModel()->select(
                table()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // All rows are worked out before the selection changes. An address that is not shown gives row
    // -1, whose index is invalid and selects nothing.
    void selectEmails(const QStringList& emails)
    {
        QList<int> rows;
        for (const QString& email : emails) {
            rows << shownEmails().indexOf(email);
        }
        selectRows(rows);
    }

    // The visibility, visual index and width of each column, and the sort indicator.
    QString layoutShown()
    {
        QStringList columns;
        for (int i = 0; i < kUids.size(); ++i) {
            // Hidden columns are left out altogether: QHeaderView reports a size of 0 for them, so
            // their width would say nothing.
            if (!table()->isColumnHidden(i)) {
                // Gives for example "last_name@0:150": the column by its logical index, then the
                // place where it is displayed, then its width in pixels.
                columns << QStringLiteral("%1@%2:%3").arg(kUids.at(i)).arg(header()->visualIndex(i)).arg(
                    header()->sectionSize(i));
            }
        }
        return columns.join(QLatin1Char(' '))
            + QStringLiteral(" sort %1 %2").arg(header()->sortIndicatorSection()).arg(header()->sortIndicatorOrder());
    }

    // Compares the full text of the menu's own entries without entering submenus. Null means no
    // such entry, which moveContacts() uses to check that "Move to" is absent.
    QAction* menuAction(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Two accounts to write from, added once; the id of the first.
    int accounts()
    {
        // Accounts already present are reused, so calling this from several tests or data rows
        // adds the pair once.
        if (m_manager->activeProfilesList().isEmpty()) {
            for (const char* address : { "first@example.org", "second@example.org" }) {
                Profile account(
                    QLatin1String(address), QString(), QString(), QLatin1String(address), false, true, 0, 0, 2);
                // Zero tells the caller that no account is available; the tests check for a
                // positive id before they go on.
                if (!m_manager->addProfile(&account)) {
                    return 0;
                }
            }
        }
        return m_manager->activeProfilesList().value(0).id();
    }

    // Builds the event by hand instead of running a drag. The position is the centre of the row in
    // the coordinates of the tree's viewport. The event holds only a pointer to the data, so the
    // caller must keep the QMimeData alive for as long as the event is used.
    QDropEvent dropOn(const QString& text, QMimeData* data)
    {
        const QPoint pos = tree()->visualRect(treeIndex(text)).center();
        return QDropEvent(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    }

private slots:
    void initTestCase()
    {
        // When this fails, QtTest runs none of the test functions, so they can use m_manager
        // without checking it.
        m_manager = startEngine();
        QVERIFY(m_manager);
    }

    void init()
    {
        // The reset comes first, because the ids below are valid only for the books it leaves
        // behind. Removing the saved layout keeps the columns changed by one test from appearing
        // in the next window.
        resetAddressBooks(m_manager);
        setSavedValue(QByteArray());
        m_personal = bookId(m_manager, kPersonal);
        m_collected = bookId(m_manager, kCollected);
        m_work = addBook(m_manager, QStringLiteral("Work"));
        QVERIFY(m_personal && m_collected && m_work);
    }

    // QtTest calls this after a failed test too, so a window left open by an early return does not
    // reach the next test.
    void cleanup() { delete m_window; }

    // Runs after the last cleanup(), so the window that works on the store is gone before the
    // manager is.
    void cleanupTestCase() { delete m_manager; }

    // Each book keeps its own layout, in memory and in "ContactsTableColumns" between runs.
    void layoutsPerBook()
    {
        open();
        QCOMPARE(treeTexts(), QStringList({ kPersonal, "Work", kCollected }));
        QCOMPARE(tree()->currentIndex(), treeIndex(kPersonal));
        // Five of the seventeen columns are shown at first. Their positions have gaps (0, 1, 2, 5,
        // 8) because hidden columns still occupy a visual index.
        const QString defaults = QStringLiteral("first_name@0:150 middle_name@1:150 last_name@2:150 "
                                                "email_home@5:150 display_as@8:150 sort 0 0");
        QCOMPARE(layoutShown(), defaults);

        // One entry per column, in the order of kUids. Triggering an entry toggles its column: 5
        // hides the home e-mail, 16 shows the notes.
        QMenu* menu = m_window->createContactsHeaderMenu();
        QCOMPARE(menu->actions().size(), 17);
        m_window->onContactsHeaderMenuTriggered(menu->actions().at(kEmailHomeColumn));
        m_window->onContactsHeaderMenuTriggered(menu->actions().at(16));
        delete menu;
        // moveSection() takes visual positions: last_name goes from 2 to 0, which pushes
        // first_name to 1 and middle_name to 2. resizeSection() on the next line takes a logical
        // index, so it still widens first_name, now the second column from the left.
        header()->moveSection(header()->visualIndex(2), 0);
        header()->resizeSection(0, 222);
        header()->setSortIndicator(16, Qt::DescendingOrder);
        const QString personal = QStringLiteral("first_name@1:222 middle_name@2:150 last_name@0:150 "
                                                "display_as@8:150 notes@16:150 sort 16 1");
        QCOMPARE(layoutShown(), personal);

        // Work has not been touched, so it must show the defaults and not the columns just
        // arranged for the personal book. Giving it another sort column then proves that going
        // back restores one book without leaking from the other.
        select(QStringLiteral("Work"));
        QCOMPARE(layoutShown(), defaults);
        header()->setSortIndicator(1, Qt::AscendingOrder);
        select(kPersonal);
        QCOMPARE(layoutShown(), personal);

        m_window->close();
        // The deletion happens in the event loop, which QTRY_VERIFY keeps running while it waits.
        // The saved value is read only after the window is gone.
        QTRY_VERIFY(!m_window);
        const QList<SavedLayout> saved = decodeLayouts(savedValue());
        // Two layouts and not three: the collected book was never made current in this window.
        QCOMPARE(saved.size(), 2);
        for (const SavedLayout& layout : saved) {
            QVERIFY(layout.bookId == m_personal || layout.bookId == m_work);
            QCOMPARE(layout.columns.size(), 17);
            for (int i = 0; i < 17; ++i) {
                // Records come in logical order, hidden columns included, whatever the order on
                // screen. That is why the moved last_name is still record 2 and carries its new
                // place in pos.
                QCOMPARE(layout.columns.at(i).uid, kUids.at(i));
            }
            if (layout.bookId == m_work) {
                // Work differs from the defaults in its sort column alone. The u suffix gives both
                // sides of QCOMPARE the same unsigned type.
                QCOMPARE(layout.sortColumn, 1u);
                continue;
            }
            QCOMPARE(layout.sortColumn, 16u);
            QCOMPARE(layout.sortOrder, 1u);
            QVERIFY(!layout.columns.at(kEmailHomeColumn).visible && layout.columns.at(16).visible);
            QCOMPARE(layout.columns.at(2).pos, 0u);
            QCOMPARE(layout.columns.at(0).width, 222u);
        }

        // A second window has no memory of the first, so this layout can come only from the saved
        // value.
        open();
        QCOMPARE(layoutShown(), personal);
    }

    void damagedLayoutValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const QString defaults = QStringLiteral("first_name@0:150 middle_name@1:150 last_name@2:150 "
                                                "email_home@5:150 display_as@8:150 sort 0 0");
        // QtTest calls a data function before init(), so m_personal cannot be used here. The book
        // id is the literal 2, which damagedLayoutValue() checks against the real one. The rest
        // means sort column 3 (company), descending.
        const QByteArray valid = encodeLayout(2, 3, 1, kUids);
        // The first four characters, "not ", read as a count of 1852797984 layouts, far more than
        // the value holds.
        QTest::newRow("garbage") << QByteArray("not a table layout") << defaults;
        // A record ends with position (4 bytes), visibility (1) and width (4). Taking away 7 of
        // these 9 bytes cuts the last column in the middle of its position.
        QTest::newRow("cut short") << valid.left(valid.size() - 7) << defaults;
        // The order can be 0 or 1. Any other value discards the whole layout, widths and
        // visibility included, not just the sorting.
        QTest::newRow("sort order 7") << encodeLayout(2, 3, 7, kUids) << defaults;
        // Claims 4294967295 layouts with four bytes to follow, so a reader that trusted the count
        // for memory or for looping would show it here.
        QTest::newRow("huge count") << QByteArray::fromHex("ffffffff00000002") << defaults;
        // Kept: the second column onwards shown 99 wide; the sort column outside the table refused.
        QString kept;
        // Starts at 1 because encodeLayout() hides the first column, and layoutShown() leaves
        // hidden ones out.
        for (int i = 1; i < kUids.size(); ++i) {
            kept += QStringLiteral("%1@%2:99 ").arg(kUids.at(i)).arg(i);
        }
        QTest::newRow("valid") << valid << kept + QStringLiteral("sort 3 1");
        // Only the column is refused: 40 falls back to 0, while the descending order and the
        // column records still apply.
        QTest::newRow("sort column outside") << encodeLayout(2, 40, 1, kUids) << kept + QStringLiteral("sort 0 1");
        // Columns without a record keep what the view shows.
        QString shortList = QStringLiteral("middle_name@1:99 last_name@2:99 ");
        for (int i = 3; i < kUids.size(); ++i) {
            shortList += QStringLiteral("%1@%2:150 ").arg(kUids.at(i)).arg(i);
        }
        // Column 5 exists in the table, but the value has records for columns 0 to 2 only. The
        // sort column is held against the number of records, so it falls back to 0 here as well.
        QTest::newRow("sort column past a short list")
            << encodeLayout(2, 5, 0, kUids.mid(0, 3)) << shortList + QStringLiteral("sort 0 0");
    }

    void damagedLayoutValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(m_personal, 2);
        // Must come before open(), so that the new window finds the value when it sets up its
        // table.
        setSavedValue(bytes);
        open();
        QCOMPARE(layoutShown(), shown);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // As an SQL LIKE pattern, "_" would stand for any character and also find bob's "AnnXLee".
        QTest::newRow("underscore is no wildcard") << "n_L" << QStringList { "ann@example.org" };
        // As a wildcard, "%" would also match the "50 off" in dora's contact. Carl's match is in
        // his company, a column hidden by default.
        QTest::newRow("percent is no wildcard") << "50%" << QStringList { "carl@example.org" };
        QTest::newRow("only in the notes") << "handshake" << QStringList { "eve@example.org" };
        QTest::newRow("letter case ignored") << "ANN_lee" << QStringList { "ann@example.org" };
        // The C++ literal is the three characters a\b. A backslash taken as an escape character
        // would not find them.
        QTest::newRow("backslash literal") << "a\\b" << QStringList { "dora@example.org" };
        // The expected lists are written in sorted order, because search() sorts what the table
        // shows before comparing.
        QTest::newRow("empty text: whole book")
            << "" << QStringList { "ann@example.org", "bob@example.org", "carl@example.org", "dora@example.org",
                                   "eve@example.org" };
    }

    // Any of the seventeen fields matches, hidden ones included; the book is searched, not the others.
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        addContact(m_manager, m_personal, QStringLiteral("ann@example.org"), QStringLiteral("Ann_Lee"));
        addContact(m_manager, m_personal, QStringLiteral("bob@example.org"), QStringLiteral("AnnXLee"));
        Contact carl;
        carl.setAddressBookId(m_personal);
        carl.setEmailHome(QStringLiteral("carl@example.org"));
        carl.setCompany(QStringLiteral("50% off"));
        QVERIFY(m_manager->addContact(&carl));
        addContact(m_manager, m_personal, QStringLiteral("dora@example.org"), QStringLiteral("50 off a\\b"));
        addContact(m_manager, m_personal, QStringLiteral("eve@example.org"), QString(), QString(), QString(),
            QStringLiteral("secret handshake"));
        // Frank would match "handshake", "50%" and "ANN_lee", but he is in Work. He appears in a
        // result if the search is not limited to the current book.
        addContact(m_manager, m_work, QStringLiteral("frank@example.org"), QString(), QString(), QString(),
            QStringLiteral("handshake 50% Ann_Lee"));
        open();
        // Setting the text does not search by itself; the click on the next line does.
        child<QLineEdit>(m_window, "searchEdit")->setText(text);
        child<QPushButton>(m_window, "searchButton")->click();
        QCOMPARE(sorted(shownEmails()), found);
        auto* edit = child<LineEdit>(m_window, "searchEdit");
        // The field is emptied before the signal is sent by hand, because the window goes by the
        // text it finds there. searchRules() sends the same signal with the text still in place
        // and gets the filtered list again.
        edit->clear();
        emit edit->clearClicked();
        QCOMPARE(shownEmails().size(), 5);
    }

    // Text typed without a search still filters the next book; a group is never searched as a book.
    void searchRules()
    {
        addContact(m_manager, m_personal, QStringLiteral("ann@example.org"));
        addContact(m_manager, m_work, QStringLiteral("wanda@example.org"));
        addContact(m_manager, m_work, QStringLiteral("walt@example.org"));
        const int group = addGroup(m_manager, m_work, QStringLiteral("Team"), {});
        QVERIFY(group);
        open();
        Answers answers;
        child<QLineEdit>(m_window, "searchEdit")->setText(QStringLiteral("wanda"));
        // No button was pressed: changing the book is enough to apply the text waiting in the
        // field. Of the two contacts in Work, only wanda is left.
        select(QStringLiteral("Work"));
        QCOMPARE(shownEmails(), QStringList { "wanda@example.org" });
        emit child<LineEdit>(m_window, "searchEdit")->clearClicked();
        QCOMPARE(shownEmails(), QStringList { "wanda@example.org" });
        select(QStringLiteral("Team"));
        child<QLineEdit>(m_window, "searchEdit")->setText(QStringLiteral("walt"));
        child<QPushButton>(m_window, "searchButton")->click();
        // Each recorded box is the title and the text joined by "|". The search in a group ends in
        // this message, and the empty table shows that walt was not fetched from the group's book.
        QCOMPARE(answers.boxes,
            QStringList { QStringLiteral("BrevantMailClient|Please, select address book in which need to search.") });
        QVERIFY(shownEmails().isEmpty());
    }

    // Books: the collected one is fixed, one personal book always stays, new books come last.
    void bookRules()
    {
        const int gone = addContact(m_manager, m_work, QStringLiteral("w@example.org"));
        addGroup(m_manager, m_work, QStringLiteral("Team"), { gone });
        open();
        Answers answers;
        select(kCollected);
        QVERIFY(!button("deleteBookBtn")->isEnabled());
        QVERIFY(!button("newContactBtn")->isEnabled());
        // Called directly, because a disabled menu entry could not be triggered. The count of
        // dialogs staying at 0 shows that the method itself turns the collected book down.
        m_window->renameAddressBook(treeIndex(kCollected));
        QCOMPARE(answers.dialogsShown, 0);
        // The caller owns the menu. The scoped pointer deletes it, and each reset() below frees
        // the previous one.
        QScopedPointer<QMenu> menu(m_window->createBooksTreeMenu(treeIndex(kCollected)));
        for (const char* name : { "newContact", "rename", "delete" }) {
            QVERIFY(!child<QAction>(menu.data(), name)->isEnabled());
        }
        select(QStringLiteral("Team"));
        QVERIFY(!button("newGroupBtn")->isEnabled() && !button("deleteBookBtn")->isEnabled());
        QVERIFY(button("editGroupBtn")->isEnabled() && button("deleteGroupBtn")->isEnabled());
        QVERIFY(button("newContactBtn")->isEnabled());
        menu.reset(m_window->createBooksTreeMenu(treeIndex(QStringLiteral("Team"))));
        QVERIFY(child<QAction>(menu.data(), "newContact")->isEnabled());
        QVERIFY(!child<QAction>(menu.data(), "rename")->isEnabled());
        // An invalid index stands for a click beside the rows, where no book or group can be acted
        // on and only a new book is offered.
        menu.reset(m_window->createBooksTreeMenu(QModelIndex()));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("New Book"));

        select(QStringLiteral("Work"));
        QVERIFY(button("newGroupBtn")->isEnabled() && button("deleteBookBtn")->isEnabled());
        // Replies are queued before the action that asks, since click() returns only after the box
        // has been answered.
        answers.replies << QMessageBox::Yes;
        button("deleteBookBtn")->click();
        // takeFirst() empties the record again, so the next comparison sees the next box rather
        // than this one.
        QCOMPARE(answers.boxes.takeFirst(), QStringLiteral("BrevantMailClient|All contacts from the book will be "
                                                           "deleted. Do you really want to delete the book 'Work'?"));
        QCOMPARE(treeTexts(), QStringList({ kPersonal, kCollected }));
        // A contact id of 0 means that the store has no such contact. Deleting the book took its
        // contact and its group along.
        QCOMPARE(m_manager->contact(gone).id(), 0);
        QCOMPARE(m_manager->addressGroupList().size(), 0);

        select(kPersonal);
        // One personal book is left, so the window refuses without asking, and no reply is queued.
        button("deleteBookBtn")->click();
        QCOMPARE(answers.boxes.takeFirst(), QStringLiteral("BrevantMailClient|Can't remove Address book. At least one "
                                                           "personal address book must be present"));
        QCOMPARE(treeTexts(), QStringList({ kPersonal, kCollected }));

        // This function plays the user for each dialog the window opens; what it returns is taken
        // as the dialog's result.
        answers.dialog = [](QDialog* dialog) {
            child<QLineEdit>(dialog, "lineEdit")->setText(QStringLiteral("Clients"));
            child<QPushButton>(dialog, "okBtn")->click();
            return dialog->result();
        };
        button("newBookBtn")->click();
        // The new book goes to the end, after the collected one, and the current row does not
        // change. Work, which existed when the window opened, was listed before the collected
        // book.
        QCOMPARE(treeTexts(), QStringList({ kPersonal, kCollected, "Clients" }));
        QCOMPARE(tree()->currentIndex(), treeIndex(kPersonal));
        answers.dialog = [](QDialog* dialog) {
            if (child<QLineEdit>(dialog, "lineEdit")->text() != QLatin1String("Clients")) {
                // Rejects a dialog that does not offer the old name for editing; the rename then
                // fails to happen and the tree comparison below reports it. The cast gives both
                // return statements the type int, which the lambda's deduced return type requires.
                return int(QDialog::Rejected);
            }
            child<QLineEdit>(dialog, "lineEdit")->setText(QStringLiteral("Customers"));
            child<QPushButton>(dialog, "okBtn")->click();
            return dialog->result();
        };
        m_window->renameAddressBook(treeIndex(QStringLiteral("Clients")));
        QCOMPARE(treeTexts(), QStringList({ kPersonal, kCollected, "Customers" }));
        QVERIFY(bookId(m_manager, QStringLiteral("Customers")));
        QVERIFY(answers.boxes.isEmpty());
    }

    // New and deleted groups; the tree is rebuilt with the first book current, the contacts stay.
    void groups()
    {
        const int ann = addContact(m_manager, m_work, QStringLiteral("ann@example.org"));
        open();
        Answers answers;
        select(QStringLiteral("Work"));
        answers.dialog = [](QDialog* dialog) {
            // Sent as key presses, which emit textEdited() as well as textChanged(). The address
            // on the next line is set with setText(), which emits only textChanged().
            QTest::keyClicks(child<QLineEdit>(dialog, "groupNameEdit"), QStringLiteral("Team"));
            child<QLineEdit>(dialog, "addressEdit")->setText(QStringLiteral("ann@example.org"));
            child<QPushButton>(dialog, "addButton")->click();
            child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        };
        button("newGroupBtn")->click();
        QCOMPARE(treeTexts(), QStringList({ kPersonal, "Work", "  Team", kCollected }));
        // Work was current before the dialog. The rebuild puts the selection back on the first
        // book, so the test has to select the new group itself.
        QCOMPARE(tree()->currentIndex(), treeIndex(kPersonal));
        select(QStringLiteral("Team"));
        QCOMPARE(shownEmails(), QStringList { "ann@example.org" });
        answers.replies << QMessageBox::Yes;
        button("deleteGroupBtn")->click();
        QCOMPARE(answers.boxes, QStringList { "Delete group of addresses|Delete selected group of contacts?" });
        QCOMPARE(treeTexts(), QStringList({ kPersonal, "Work", kCollected }));
        QCOMPARE(m_manager->contact(ann).emailHome(), QStringLiteral("ann@example.org"));
    }

    void newContact_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QStringList>("boxes");
        // NoButton doubles as a marker: newContact() takes it to mean that the address is not
        // stored yet and no question is expected.
        QTest::newRow("new in a book") << kPersonal << int(QMessageBox::NoButton) << QStringList();
        QTest::newRow("new in a group") << "Team" << int(QMessageBox::NoButton) << QStringList();
        const QStringList question { QStringLiteral("Contact already exists|Contact with this email address already "
                                                    "exists. You can't add new contact with same email address. Do "
                                                    "you want to update existing contact?") };
        // The existing contact is in the collected book while the personal one is current, so the
        // duplicate is found across books.
        QTest::newRow("stored elsewhere: merged") << kPersonal << int(QMessageBox::Yes) << question;
        QTest::newRow("stored elsewhere: kept") << kPersonal << int(QMessageBox::No) << question;
    }

    // A new home e-mail is added to the current book (and group); a stored one asks to merge.
    void newContact()
    {
        QFETCH(QString, current);
        QFETCH(int, reply);
        QFETCH(QStringList, boxes);
        const bool stored = reply != QMessageBox::NoButton;
        int existing = 0;
        if (stored) {
            Contact old;
            old.setAddressBookId(m_collected);
            old.setEmailHome(QStringLiteral("new@example.org"));
            old.setFirstName(QStringLiteral("Old"));
            old.setCompany(QStringLiteral("Acme"));
            QVERIFY(m_manager->addContact(&old));
            // Valid only after addContact(), which fills in the id of the object it is given.
            existing = old.id();
        }
        const int member = addContact(m_manager, m_personal, QStringLiteral("member@example.org"));
        const int group = addGroup(m_manager, m_personal, QStringLiteral("Team"), { member });
        open();
        select(current);
        Answers answers;
        // In the rows without a question this queues NoButton, which stays unused.
        answers.replies << QMessageBox::StandardButton(reply);
        QStringList editorSaw;
        // Up to two dialogs pass through here: the one for the new contact, and after a Yes the
        // editor with the merged values. The window title tells them apart. The editor is accepted
        // unchanged, so what gets stored is the merge itself.
        answers.dialog = [&editorSaw](QDialog* dialog) {
            if (dialog->windowTitle() == QLatin1String("Edit Contact")) {
                editorSaw << child<QLineEdit>(dialog, "lineEditFirstName")->text()
                          << child<QLineEdit>(dialog, "lineEditCompany")->text();
                return acceptContact(dialog, {});
            }
            return acceptContact(dialog,
                { { "lineEditEmailHome", QStringLiteral("new@example.org") },
                    { "lineEditFirstName", QStringLiteral("New") } });
        };
        button("newContactBtn")->click();
        QCOMPARE(answers.boxes, boxes);
        const Contact saved = m_manager->contact(QStringLiteral("new@example.org"));
        if (!stored) {
            QCOMPARE(saved.addressBookId(), m_personal);
            QCOMPARE(saved.firstName(), QStringLiteral("New"));
            QVERIFY(shownEmails().contains(QStringLiteral("new@example.org")));
            // The order matters: the earlier member comes first and the new contact is appended,
            // and only when the group was current.
            QList<int> members { member };
            if (current == QLatin1String("Team")) {
                members << saved.id();
            }
            QCOMPARE(m_manager->addressGroup(group).contactIdList(), members);
            return;
        }
        QCOMPARE(m_manager->contactsList().size(), 2);
        QCOMPARE(saved.id(), existing);
        if (reply == QMessageBox::No) {
            QVERIFY(editorSaw.isEmpty());
            QCOMPARE(saved.firstName(), QStringLiteral("Old"));
            return;
        }
        // Stored values stay where the new contact has none; the editor's book is a personal one.
        QCOMPARE(editorSaw, QStringList({ "New", "Acme" }));
        QCOMPARE(saved.firstName(), QStringLiteral("New"));
        QCOMPARE(saved.company(), QStringLiteral("Acme"));
        // The merge also moves the contact, which began in the collected book.
        QCOMPARE(saved.addressBookId(), m_personal);
    }

    // An edit the store refuses (the home e-mail is another contact's of the book) is reported, and
    // the table shows the stored values again; the collected book's contacts are not edited.
    void editContact()
    {
        const int ann = addContact(m_manager, m_personal, QStringLiteral("ann@example.org"), QStringLiteral("Ann"));
        addContact(m_manager, m_personal, QStringLiteral("bob@example.org"), QStringLiteral("Bob"));
        addContact(m_manager, m_collected, QStringLiteral("col@example.org"));
        open();
        Answers answers;
        // Ann is row 0 because the default sorting is by first name. "Anna" still sorts before
        // "Bob", so the same row serves both edits.
        table()->setCurrentIndex(table()->model()->index(0, 0));
        answers.dialog = [](QDialog* dialog) {
            return acceptContact(dialog, { { "lineEditFirstName", QStringLiteral("Anna") } });
        };
        button("editContactBtn")->click();
        QCOMPARE(table()->model()->index(0, 0).data().toString(), QStringLiteral("Anna"));
        QCOMPARE(m_manager->contact(ann).firstName(), QStringLiteral("Anna"));

        answers.dialog = [](QDialog* dialog) {
            return acceptContact(dialog, { { "lineEditEmailHome", QStringLiteral("bob@example.org") } });
        };
        button("editContactBtn")->click();
        QCOMPARE(answers.boxes, QStringList { QStringLiteral("BrevantMailClient|Can't save the contact. Its address "
                                                             "book may already hold a contact with this home email.") });
        QCOMPARE(shownEmails(), QStringList({ "ann@example.org", "bob@example.org" }));
        QCOMPARE(m_manager->contact(ann).emailHome(), QStringLiteral("ann@example.org"));

        select(kCollected);
        QVERIFY(!button("editContactBtn")->isEnabled());
        // Two dialogs have been shown by now, so the check below compares with this count instead
        // of with zero.
        const int shown = answers.dialogsShown;
        table()->setCurrentIndex(table()->model()->index(0, 0));
        m_window->showContactPropertiesDialog();
        QCOMPARE(answers.dialogsShown, shown);
        QScopedPointer<QMenu> menu(m_window->createContactsTableMenu());
        QVERIFY(!child<QAction>(menu.data(), "edit")->isEnabled());
        QVERIFY(child<QAction>(menu.data(), "delete")->isEnabled() && child<QAction>(menu.data(), "compose")->isEnabled());
    }

    // In a book: asked, removed from the store and then from every group of every book. In a group:
    // not asked, removed from that group only. The Delete key acts like the button.
    void deleteContacts()
    {
        const int a = addContact(m_manager, m_personal, QStringLiteral("a@example.org"));
        const int b = addContact(m_manager, m_personal, QStringLiteral("b@example.org"));
        const int c = addContact(m_manager, m_personal, QStringLiteral("c@example.org"));
        const int w = addContact(m_manager, m_work, QStringLiteral("w@example.org"));
        const int own = addGroup(m_manager, m_personal, QStringLiteral("Own"), { a, b, c });
        // b is listed twice on purpose. Removing only the first occurrence would leave { w, b }
        // instead of the { w } expected below.
        const int other = addGroup(m_manager, m_work, QStringLiteral("Other"), { b, w, b });
        open();
        Answers answers;
        selectEmails({ QStringLiteral("a@example.org"), QStringLiteral("b@example.org") });
        answers.replies << QMessageBox::No;
        QTest::keyClick(table(), Qt::Key_Delete);
        QCOMPARE(answers.boxes.takeFirst(),
            QStringLiteral("Delete Contacts|Are you sure you want to delete selected contacts?"));
        // After a No the three contacts are still there, so the selection can be made again for
        // the real deletion.
        QCOMPARE(shownEmails().size(), 3);

        selectEmails({ QStringLiteral("a@example.org"), QStringLiteral("b@example.org") });
        answers.replies << QMessageBox::Yes;
        button("deleteContactBtn")->click();
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(shownEmails(), QStringList { "c@example.org" });
        QCOMPARE(m_manager->contactsListByIds({ a, b }).size(), 0);
        QCOMPARE(m_manager->addressGroup(own).contactIdList(), QList<int>({ c }));
        QCOMPARE(m_manager->addressGroup(other).contactIdList(), QList<int>({ w }));

        select(QStringLiteral("Own"));
        selectEmails({ QStringLiteral("c@example.org") });
        QTest::keyClick(table(), Qt::Key_Delete);
        // Still the one box from the deletion in the book, so leaving the group raised no
        // question.
        QCOMPARE(answers.boxes.size(), 1);
        QVERIFY(shownEmails().isEmpty());
        QVERIFY(m_manager->addressGroup(own).contactIdList().isEmpty());
        QCOMPARE(m_manager->contact(c).emailHome(), QStringLiteral("c@example.org"));
    }

    // Every way to compose from the window opens a letter with a sender, the first account, which
    // Save as draft keeps under that account. With no account at all the user is told so before
    // anything is written, and no window opens.
    void composeHasASender_data()
    {
        QTest::addColumn<QString>("way");
        // Has to stay the first row. The accounts that accounts() adds for the later rows remain
        // in the store, and this row needs a store without any.
        QTest::newRow("no account") << "toolbar";
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("row menu") << "menu";
        QTest::newRow("Collected Addresses") << "collected";
    }
    void composeHasASender()
    {
        QFETCH(QString, way);
        const bool none = QLatin1String(QTest::currentDataTag()) == QLatin1String("no account");
        // Fails the row outright if an account exists already, rather than letting it pass or fail
        // for the wrong reason.
        QVERIFY(!none || m_manager->activeProfilesList().isEmpty());
        const int account = none ? 0 : accounts();
        QVERIFY(none || account > 0);
        const bool collected = way == QLatin1String("collected");
        addContact(m_manager, collected ? m_collected : m_personal, QStringLiteral("ann@example.org"), QString(),
            QString(), QStringLiteral("Ann"));
        open();
        if (collected) {
            select(kCollected);
        }
        Answers answers;
        selectRows({ 0 });
        if (way == QLatin1String("menu")) {
            QScopedPointer<QMenu> menu(m_window->createContactsTableMenu());
            // The action is handed to the handler directly, so the menu is never shown and cannot
            // block the test.
            m_window->onContactsTableMenuTriggered(child<QAction>(menu.data(), "compose"));
        } else {
            QTest::mouseClick(button("writeBtn"), Qt::LeftButton);
        }
        const QList<SendMailForm*> forms = m_window->findChildren<SendMailForm*>();
        if (none) {
            QCOMPARE(
                answers.boxes, QStringList { QStringLiteral("BrevantMailClient|") + SendMailForm::noAccountText() });
            QVERIFY(forms.isEmpty());
            return;
        }
        QCOMPARE(forms.size(), 1);
        SendMailForm* form = forms.first();
        QCOMPARE(child<QComboBox>(form, "comboBoxFrom")->currentText(), QStringLiteral("first@example.org"));
        // Each row that saves a draft has its own subject, because drafts of earlier rows are
        // still in the folder and have to be told apart below.
        const QString subject = QStringLiteral("from the book, ") + way;
        QTest::keyClicks(child<QLineEdit>(form, "lineEditSubject"), subject);
        QTest::mouseClick(child<QToolButton>(form, "saveToDraftButton"), Qt::LeftButton);
        // The form closes after saving, possibly once control is back in the event loop, so the
        // test waits for it before reading the store.
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(answers.boxes.isEmpty());
        QList<Email> drafts;
        for (const Email& draft : m_manager->emailsList(account, Drafts, QString(), 0, Qt::AscendingOrder, 0)) {
            if (draft.subject() == subject) {
                drafts << draft;
            }
        }
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts.first().fromAddress(), QStringLiteral("first@example.org"));
        const QList<Address> rows = m_manager->addressesList(drafts.first().id());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().address(), QStringLiteral("ann@example.org"));
    }

    // Closing the book leaves a letter begun from it open, as typed, with the book's owner.
    void letterOutlivesTheBook()
    {
        QVERIFY(accounts() > 0);
        addContact(m_manager, m_personal, QStringLiteral("ann@example.org"), QString(), QString(), QStringLiteral("Ann"));
        // Declared before the window so that it outlives it. The letter ends up as a child of this
        // widget and is destroyed with it at the end of the test.
        QWidget owner;
        QPointer<AddressBookWindow> book = new AddressBookWindow(&owner);
        book->show();
        QVERIFY(QTest::qWaitForWindowExposed(book));
        child<QTableView>(book, "contactsTableView")->selectAll();
        QTest::mouseClick(child<QToolButton>(book, "writeBtn"), Qt::LeftButton);
        // Tracked by a QPointer, so a letter that died with the book would show up as null below,
        // not as a dangling pointer.
        const QPointer<SendMailForm> form = book->findChild<SendMailForm*>();
        QVERIFY(form);
        const QString subject = QStringLiteral("Begun in the book");
        QTest::keyClicks(child<QLineEdit>(form, "lineEditSubject"), subject);
        book->close();
        // The checks mean something only once the window is really destroyed and no longer just
        // hidden.
        QTRY_VERIFY(book.isNull());
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QCOMPARE(form->parentWidget(), &owner);
        QCOMPARE(child<QLineEdit>(form, "lineEditSubject")->text(), subject);
        QVERIFY(form->isWindowModified());
    }

    // The To field for three contacts, byte for byte; the same entry twice appears once.
    void compose()
    {
        QVERIFY(accounts() > 0);
        // First name and display name differ here to show which one is used: the To field must say
        // "Ann", not "Zed".
        const int ann = addContact(m_manager, m_personal, QStringLiteral("ann@example.org"), QStringLiteral("Zed"),
            QStringLiteral("Lee"), QStringLiteral("Ann"));
        // The same name and address stored in another book, a separate contact with its own id.
        // The group below contains both.
        const int annAgain = addContact(m_manager, m_work, QStringLiteral("ann@example.org"), QString(), QString(),
            QStringLiteral("Ann"));
        const int bob = addContact(m_manager, m_personal, QStringLiteral("bob@example.org"), QStringLiteral("Bob"));
        const int plain = addContact(m_manager, m_personal, QStringLiteral("plain@example.org"));
        addGroup(m_manager, m_personal, QStringLiteral("Both"), { ann, annAgain });
        open();
        // Makes the order of the recipients predictable. The default sorting by first name would
        // put the contact without a name first.
        header()->setSortIndicator(kEmailHomeColumn, Qt::AscendingOrder);
        QCOMPARE(shownEmails(), QStringList({ "ann@example.org", "bob@example.org", "plain@example.org" }));
        table()->selectAll();
        QVERIFY(button("writeBtn")->isEnabled());
        button("writeBtn")->click();
        QList<SendMailForm*> forms = m_window->findChildren<SendMailForm*>();
        QCOMPARE(forms.size(), 1);
        // A contact with no name at all is written as its bare address, without angle brackets.
        QCOMPARE(child<QLineEdit>(forms.first(), "lineEditTo")->text(),
            QStringLiteral("Ann <ann@example.org>, Bob <bob@example.org>, plain@example.org"));
        QCOMPARE(child<QComboBox>(forms.first(), "comboBoxFrom")->currentText(), QStringLiteral("first@example.org"));
        Q_UNUSED(bob);
        Q_UNUSED(plain);

        select(QStringLiteral("Both"));
        table()->selectAll();
        button("writeBtn")->click();
        forms = m_window->findChildren<SendMailForm*>();
        // The first letter is still open, so there are two, and the later one is last in the list.
        QCOMPARE(forms.size(), 2);
        // Two rows are selected but one recipient results, since name and address are the same in
        // both.
        QCOMPARE(child<QLineEdit>(forms.last(), "lineEditTo")->text(), QStringLiteral("Ann <ann@example.org>"));
    }

    // Moves by menu and by drops: never into the collected book, the current book or a group.
    void moveContacts()
    {
        addContact(m_manager, m_personal, QStringLiteral("a@example.org"));
        addContact(m_manager, m_personal, QStringLiteral("b@example.org"));
        addContact(m_manager, m_personal, QStringLiteral("c@example.org"));
        addContact(m_manager, m_work, QStringLiteral("b@example.org"));
        addGroup(m_manager, m_work, QStringLiteral("Team"), {});
        open();
        selectEmails({ QStringLiteral("a@example.org") });
        QScopedPointer<QMenu> menu(m_window->createContactsTableMenu());
        QAction* moveTo = menuAction(menu.data(), QStringLiteral("Move to"));
        QVERIFY(moveTo && moveTo->menu());
        // Only Work is offered: the personal book is the current one, and the collected book takes
        // no moved contacts.
        QCOMPARE(moveTo->menu()->actions().size(), 1);
        QAction* toWork = moveTo->menu()->actions().first();
        QCOMPARE(toWork->text(), QStringLiteral("Work"));
        m_window->onContactsTableMenuTriggered(toWork);
        QCOMPARE(shownEmails(), QStringList({ "b@example.org", "c@example.org" }));
        QCOMPARE(m_manager->contact(QStringLiteral("a@example.org")).addressBookId(), m_work);

        // Work already holds b: the store refuses it, b stays and the user is told.
        Answers answers;
        selectEmails({ QStringLiteral("b@example.org") });
        QVERIFY(!m_window->moveSelectedContactsTo(m_work));
        QCOMPARE(shownEmails(), QStringList({ "b@example.org", "c@example.org" }));
        QCOMPARE(answers.boxes, QStringList { "BrevantMailClient|Not every selected contact could be moved to Work." });

        // Stays empty. The contacts to move are those selected in the table, not anything carried
        // by the drop.
        QMimeData data;
        // In turn the collected book, the book the contacts are already in, and a group. Each drop
        // is refused and both contacts remain in the table.
        for (const QString& target : { kCollected, kPersonal, QStringLiteral("Team") }) {
            selectEmails({ QStringLiteral("c@example.org") });
            QDropEvent drop = dropOn(target, &data);
            QVERIFY(!m_window->handleContactsDropEvent(&drop));
            QCOMPARE(shownEmails().size(), 2);
        }
        selectEmails({ QStringLiteral("c@example.org") });
        QDropEvent drop = dropOn(QStringLiteral("Work"), &data);
        QVERIFY(m_window->handleContactsDropEvent(&drop));
        QCOMPARE(shownEmails(), QStringList { "b@example.org" });

        // With Work gone, no target is left besides the current and the collected book, so a menu
        // built now leaves the submenu out.
        QVERIFY(m_manager->removeAddressBook(m_work));
        menu.reset(m_window->createContactsTableMenu());
        QVERIFY(!menuAction(menu.data(), QStringLiteral("Move to")));
    }

    void storeRefusals_data()
    {
        // The first column is the part of an SQL trigger that says which change to block; the last
        // names the table whose rows must not change.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("table");
        const QString deleteGroup = QStringLiteral("Delete group of addresses|Delete selected group of contacts?");
        const QString deleteContacts
            = QStringLiteral("Delete Contacts|Are you sure you want to delete selected contacts?");
        const QString told = QStringLiteral("BrevantMailClient|");
        QTest::newRow("group removed") << "BEFORE DELETE ON contact_groups"
                                       << "Team"
                                       << "deleteGroupBtn"
                                       << QStringList { deleteGroup, told + "The group Team could not be removed." }
                                       << "contact_groups";
        QTest::newRow("contact added") << "BEFORE INSERT ON contact" << kPersonal << "newContactBtn"
                                       << QStringList { told + "The contact new@example.org could not be added." }
                                       << "contact";
        // Only the second half of the action fails: the contact is stored, the group is not
        // updated. The rows compared are therefore those of contact_groups; contact does change.
        QTest::newRow("added contact joins its group")
            << "BEFORE UPDATE ON contact_groups"
            << "Team"
            << "newContactBtn"
            << QStringList { told + "The contact new@example.org was added to the book, but not to the group Team." }
            << "contact_groups";
        // Again half done. The contact is deleted first, and the message names the groups that
        // still list it.
        QTest::newRow("deleted contact leaves its groups")
            << "BEFORE UPDATE ON contact_groups" << kPersonal << "deleteContactBtn"
            << QStringList { deleteContacts,
                   told + "The contacts were removed, but these groups still list them: Team." }
            << "contact_groups";
        QTest::newRow("contact leaves a group")
            << "BEFORE UPDATE ON contact_groups"
            << "Team"
            << "deleteContactBtn" << QStringList { told + "The contacts could not be removed from the group Team." }
            << "contact_groups";
        // "move" is not the name of a button; storeRefusals() calls the method for it.
        QTest::newRow("contact moved") << "BEFORE UPDATE ON contact" << kPersonal << "move"
                                       << QStringList { told + "Not every selected contact could be moved to Work." }
                                       << "contact";
    }

    // A change the store refuses is told with the database's reason, and its rows stay as they were.
    void storeRefusals()
    {
        QFETCH(QString, refused);
        QFETCH(QString, current);
        QFETCH(QString, action);
        QFETCH(QStringList, boxes);
        QFETCH(QString, table);
        const int ann = addContact(m_manager, m_personal, QStringLiteral("ann@example.org"));
        QVERIFY(addGroup(m_manager, m_personal, QStringLiteral("Team"), { ann }));
        open();
        select(current);
        selectEmails({ QStringLiteral("ann@example.org") });
        Answers answers;
        // Queued for all rows, though only some ask a question. In the others it stays unused.
        answers.replies << QMessageBox::Yes;
        answers.dialog = [](QDialog* dialog) {
            return acceptContact(dialog, { { "lineEditEmailHome", QStringLiteral("new@example.org") } });
        };
        // Armed after the contact and the group are stored, as it would block those writes too.
        // The rows to compare are read while it is in force but before the action.
        DbTest::Refusal refusal(refused);
        QVERIFY(refusal.armed());
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
        const QStringList before = refusal.rows(sql);
        if (action == QLatin1String("move")) {
            m_window->moveSelectedContactsTo(m_work);
        } else {
            button(qPrintable(action))->click();
        }
        QCOMPARE(answers.boxes, boxes);
        // The refusal is the last box in every row, after any question, so its details must hold
        // the database's own text.
        QVERIFY2(answers.details.last().contains(QStringLiteral("refused")), qPrintable(answers.details.last()));
        QCOMPARE(refusal.rows(sql), before);
    }

    // The details of the first selected contact and the contact buttons.
    void details()
    {
        Contact contact;
        contact.setAddressBookId(m_personal);
        contact.setEmailHome(QStringLiteral("ann@example.org"));
        // Notes are not part of the details: the text expected below has only the e-mail line.
        contact.setNotes(QStringLiteral("<b>not shown</b>"));
        QVERIFY(m_manager->addContact(&contact));
        Contact full;
        full.setAddressBookId(m_personal);
        // Markup in a name has to appear as the characters typed. If the browser took it as HTML,
        // its plain text would read just "Zoe".
        full.setFirstName(QStringLiteral("<b>Zoe</b>"));
        full.setEmailHome(QStringLiteral("zoe@example.org"));
        full.setEmailOther(QStringLiteral("z@example.org"));
        full.setFax(QStringLiteral("123"));
        full.setDisplayAs(QStringLiteral("hidden"));
        QVERIFY(m_manager->addContact(&full));
        addGroup(m_manager, m_personal, QStringLiteral("Empty"), {});
        open();
        auto* details = child<QTextBrowser>(m_window, "textBrowser");
        // Nothing has been selected by the test yet, so the window starts with its first row
        // selected. That is ann, whose empty first name sorts before the other.
        QCOMPARE(details->toPlainText(), QStringLiteral("Email: ann@example.org\n"));
        selectRows({ 1 });
        QCOMPARE(details->toPlainText(),
            QStringLiteral("First Name: <b>Zoe</b>\nEmail: zoe@example.org\nEmail: z@example.org\nFax: 123\n"));
        QVERIFY(button("writeBtn")->isEnabled() && button("editContactBtn")->isEnabled());
        // Has to survive a change of selection, which otherwise enables the button again.
        m_window->setComposeEnabled(false);
        selectRows({ 0 });
        QVERIFY(!button("writeBtn")->isEnabled());
        table()->clearSelection();
        QVERIFY(details->toPlainText().isEmpty());
        QVERIFY(!button("editContactBtn")->isEnabled() && !button("deleteContactBtn")->isEnabled());
        select(QStringLiteral("Empty"));
        QCOMPARE(table()->model()->rowCount(), 0);
    }

    // A contact collected from mail, with a control of direction left open in its name: its
    // cells and its details read in the order written.
    void collectedNameReadsInOrder_data() { addDirectionControlRows(); }
    void collectedNameReadsInOrder()
    {
        QFETCH(QChar, control);
        // The control character goes into the address, the first name and the display name, so
        // both the details and several cells are put to the test.
        QVERIFY(addContact(m_manager, m_collected, QStringLiteral("ann%1x@example.org").arg(control),
            QStringLiteral("Ann %1Lee").arg(control), QString(), QStringLiteral("Ann %1Lee").arg(control)));
        open();
        select(kCollected);
        QCOMPARE(table()->model()->rowCount(), 1);
        selectRows({ 0 });
        QStringList shown { child<QTextBrowser>(m_window, "textBrowser")->toPlainText() };
        // Hidden columns are included, since the user may show them at any time.
        for (int column = 0; column < table()->model()->columnCount(); ++column) {
            shown << table()->model()->index(0, column).data().toString();
        }
        // No character may stand between the end of the name and the line break, or between the
        // label and the address.
        QVERIFY2(shown.first().contains(QLatin1String("Lee\nEmail: ann")), qPrintable(shown.first()));
        for (const QString& words : qAsConst(shown)) {
            QVERIFY2(readsInOrder(words), qPrintable(words));
        }
    }

    // Import: the invitation wizard follows only an accepted import, and the tree is rebuilt;
    // Invite: the invitation wizard alone.
    void importAndInviteWizards_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::addColumn<int>("importResult");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("import accepted") << QByteArray("importBtn") << int(QDialog::Accepted)
                                         << QStringList { "ImportContactsWizard", "InviteContactsWizard" };
        QTest::newRow("import cancelled") << QByteArray("importBtn") << int(QDialog::Rejected)
                                          << QStringList { "ImportContactsWizard" };
        // The invitation wizard is the first dialog in this row and so receives this result;
        // nothing may follow it.
        QTest::newRow("invite") << QByteArray("inviteBtn") << int(QDialog::Rejected)
                                << QStringList { "InviteContactsWizard" };
    }
    void importAndInviteWizards()
    {
        QFETCH(QByteArray, buttonName);
        QFETCH(int, importResult);
        QFETCH(QStringList, shown);
        open();
        Answers answers;
        QStringList seen;
        // Answers the first dialog with the row's result and later ones with Accepted, while
        // noting class names in order of appearance.
        answers.dialog = [&](QDialog* dialog) {
            seen << QString::fromLatin1(dialog->metaObject()->className());
            if (seen.size() == 1) {
                // Stands in for what an import stores. The book is added in each row, so whether
                // the tree shows it depends only on whether the tree was rebuilt.
                addBook(m_manager, QStringLiteral("Imported"));
            }
            return seen.size() == 1 ? importResult : int(QDialog::Accepted);
        };
        QToolButton* wizardButton = button(buttonName.constData());
        QVERIFY(wizardButton->isEnabled());
        wizardButton->click();
        QCOMPARE(seen, shown);
        QCOMPARE(treeTexts().contains(QStringLiteral("Imported")), buttonName == "importBtn" && importResult == QDialog::Accepted);
    }
};

// Provides main() with a QApplication, which widgets need, and runs the private slots in the order
// of their declaration. The include after it brings in the moc output that a Q_OBJECT class
// defined in a source file requires.
QTEST_MAIN(TestAddressBookWindow)
#include "tst_addressbookwindow.moc"
