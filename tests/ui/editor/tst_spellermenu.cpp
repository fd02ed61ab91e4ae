/*
 * Drives the spelling menu against a real editor and test dictionaries, checking what the menu
 * lists and what its actions do to the text, the speller and the user's word file. A test puts the
 * caret in a word, fills a menu for the element around it, triggers an action by its text, then
 * reads the outcome from the document, the speller or the red underlines. The speller is shared by
 * the whole process, so init() sets its language and removes the word file before each test.
 * Dialogs are answered by responders, which cleanup() takes away again.
 */
#include "../../spellcheck/testdictionaries.h"
#include "../../spellcheck/underlinepixels.h"
#include "editortestutils.h"
#include "share/tools/controls/dialogseam.h"
#include "spellcheck/speller.h"
#include "spellcheck/spellerpaths.h"
#include "testfiles.h"
#include "trywait.h"
#include "ui/editor/spellcheckdialog.h"
#include "ui/editor/spellermenu.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtTest>

// Underlines come from the spell checker the web views load.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

using namespace EditorTest;

class TestSpellerMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void entries_data();
    void entries();
    void replaceOnlyTheWordUnderTheCaret();
    void addToDictionaryFromTheMenu();
    void languages();
    void languageChangeRechecksTypedText();
    void loadedTextIsChecked_data();
    void loadedTextIsChecked();
    void settingsDialog_data();
    void settingsDialog();

private:
    // Loads the html, puts the caret at that offset in the element with the given id, and returns
    // the texts of the menu built there.
    QStringList entriesFor(const QString& html, const QString& id, int caret);

    // Folder with the test dictionaries, written once; settingsDialog() puts it back into the
    // settings after a row has chosen another folder.
    QString m_dicts;
    // Shared by most tests, which load their own html first. The tests that depend on focus, or on
    // when text arrives, make their own editor.
    std::unique_ptr<WysiwygEditor> m_editor;
    // Made anew for each test, so that no state of an earlier menu carries over.
    std::unique_ptr<SpellerMenu> m_menu;
};

namespace {
// Separators come out as "-", so that one list comparison covers both the order and the grouping
// of the entries.
QStringList texts(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions()) {
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return result;
}

int redPixels(WysiwygEditor* editor)
{
    return underlinePixels(editor->webView());
}

// Matches the whole text, with the "&" of a shortcut included, and returns the first hit. Null
// means there is no such entry, which languages() relies on to show that "Languages" is gone.
QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}
} // namespace

void TestSpellerMenu::initTestCase()
{
    m_dicts = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/dics");
    QVERIFY(TestDictionaries::writeAll(m_dicts));
    m_editor = std::make_unique<WysiwygEditor>();
    show(m_editor.get());
}

void TestSpellerMenu::cleanupTestCase()
{
    m_editor.reset();
}

void TestSpellerMenu::init()
{
    // Words added by an earlier test, such as "Brevantish", must not be found in the file by the
    // next one.
    QFile::remove(Speller::userDictionaryPath());
    TestDictionaries::use(m_dicts, QStringLiteral("en_XX"));
    m_menu = std::make_unique<SpellerMenu>();
}

void TestSpellerMenu::cleanup()
{
    m_menu.reset();
    // The dialog responder of settingsDialog() captures that test's locals by reference. Left in
    // place, it would refer to variables that no longer exist.
    DialogSeam::setDialogResponder({});
    DialogSeam::setTextInputResponder({});
    DialogSeam::setFileDialogResponder({});
}

QStringList TestSpellerMenu::entriesFor(const QString& html, const QString& id, int caret)
{
    load(m_editor.get(), html);
    select(m_editor.get(), id, caret);
    QMenu menu;
    const QWebElement element = frame(m_editor.get())->findFirstElement(QLatin1Char('#') + id);
    // Suggestions are asked for only while checking is on and the element is no password field.
    // They go in before the general entries, and that order is part of what the rows expect.
    if (Speller::instance()->isEnabled() && element.attribute(QStringLiteral("type")) != QLatin1String("password")) {
        m_menu->populateContextMenu(&menu, element);
    }
    m_menu->createContextMenu(&menu);
    return texts(menu);
}

void TestSpellerMenu::entries_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expected");
    // The entries that follow the suggestions while checking is on. It opens with its own
    // separator, so a misspelled word gives two in a row: one closing the suggestions, one opening
    // this part.
    const QStringList tail { "-", "Check &Spelling", "Languages", "-" };
    QTest::newRow("misspelled") << "<p id=e>say helo there</p>" << 6 << true
                                << QStringList { "hello", "Add to dictionary", "-" } + tail;
    // "helo" covers offsets 4 to 7, so offset 8 is just past its last letter and must still count
    // as being on the word. Offset 6 in the row above is inside it.
    QTest::newRow("caret right after the word") << "<p id=e>say helo there</p>" << 8 << true
                                                << QStringList { "hello", "Add to dictionary", "-" } + tail;
    QTest::newRow("no suggestions") << "<p id=e>zzzzqxv</p>" << 2 << true
                                    << QStringList { "No suggestions", "Add to dictionary", "-" } + tail;
    QTest::newRow("correct word") << "<p id=e>good mail</p>" << 1 << true << tail;
    QTest::newRow("number") << "<p id=e>12345 mail</p>" << 2 << true << tail;
    // Offset 5 lies between the first and second of three spaces and touches neither word, so
    // nothing is suggested.
    QTest::newRow("blank") << "<p id=e>mail   cat</p>" << 5 << true << tail;
    // With checking off even a misspelled word gets no suggestions, and the language submenu is
    // left out; the switch stays, so that checking can be turned on again.
    QTest::newRow("checking off") << "<p id=e>helo</p>" << 1 << false
                                  << QStringList { "-", "Check &Spelling", "-" };
}

void TestSpellerMenu::entries()
{
    QFETCH(QString, html);
    QFETCH(int, caret);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expected);
    if (!enabled) {
        Speller::instance()->toggleEnableSpellChecking();
    }
    const QStringList found = entriesFor(html, QStringLiteral("e"), caret);
    // Put back before the comparison: a failing QCOMPARE returns at once and would leave the
    // shared speller off.
    if (!enabled) {
        Speller::instance()->toggleEnableSpellChecking();
    }
    QCOMPARE(found, expected);
}

void TestSpellerMenu::replaceOnlyTheWordUnderTheCaret()
{
    load(m_editor.get(),
        QStringLiteral("<p id=e>helo <b title='helo'>helo</b> helo, Helo</p><p id=f>cat helo zzzzqxv</p>"));
    const QString before = bodyHtml(m_editor.get());
    // Offset 6 is inside the "helo" of the second paragraph. The first paragraph holds the same
    // word as plain text, in bold, in an attribute and capitalised, and none of those may change.
    select(m_editor.get(), QStringLiteral("f"), 6);
    QMenu menu;
    m_menu->populateContextMenu(&menu, frame(m_editor.get())->findFirstElement(QStringLiteral("#f")));
    QAction* hello = actionNamed(menu, QStringLiteral("hello"));
    QVERIFY(hello);
    QVERIFY(hello->font().bold());
    hello->trigger();
    QCOMPARE(frame(m_editor.get())->findFirstElement(QStringLiteral("#f")).toPlainText(),
        QStringLiteral("cat hello zzzzqxv"));
    QCOMPARE(frame(m_editor.get())->findFirstElement(QStringLiteral("#e")).toOuterXml(),
        QStringLiteral("<p id=\"e\">helo <b title=\"helo\">helo</b> helo, Helo</p>"));
    // One undo must bring back the whole body, so the replacement has to be a single step in the
    // page's undo history.
    m_editor->webView()->pageAction(QWebPage::Undo)->trigger();
    QCOMPARE(bodyHtml(m_editor.get()), before);

    // At most five suggestions.
    QVERIFY(TestDictionaries::write(m_dicts, QStringLiteral("xx_XX"), "UTF-8", QString(),
        { "bat", "cat", "eat", "fat", "hat", "mat", "oat", "pat", "rat", "sat" }));
    TestDictionaries::use(m_dicts, QStringLiteral("xx_XX"));
    QMenu many;
    load(m_editor.get(), QStringLiteral("<p id=g>zat</p>"));
    select(m_editor.get(), QStringLiteral("g"), 1);
    m_menu->populateContextMenu(&many, frame(m_editor.get())->findFirstElement(QStringLiteral("#g")));
    // Five suggestions, then "Add to dictionary" and the separator.
    QCOMPARE(texts(many).size(), 5 + 2);
}

void TestSpellerMenu::addToDictionaryFromTheMenu()
{
    load(m_editor.get(), QStringLiteral("<p id=e>Brevantish</p>"));
    select(m_editor.get(), QStringLiteral("e"), 3);
    QMenu menu;
    m_menu->populateContextMenu(&menu, frame(m_editor.get())->findFirstElement(QStringLiteral("#e")));
    QAction* add = actionNamed(menu, QStringLiteral("Add to dictionary"));
    QVERIFY(add);
    add->trigger();
    // The word has to count at once in the running speller, and also be in the file for later
    // runs.
    QVERIFY(!Speller::instance()->isMisspelled(QStringLiteral("Brevantish")));
    QCOMPARE(readFile(Speller::userDictionaryPath()), QByteArray("Brevantish\n"));
}

void TestSpellerMenu::languages()
{
    QMenu menu;
    m_menu->createContextMenu(&menu);
    QMenu* languages = actionNamed(menu, QStringLiteral("Languages"))->menu();
    QVERIFY(languages);
    // The submenu gets its entries when it is about to show, so the signal is sent by hand. The
    // count of one below fails if the second signal fills it again.
    emit languages->aboutToShow();
    emit languages->aboutToShow(); // filled once
    QStringList entries = texts(*languages);
    QCOMPARE(entries.count(nameForLanguage(QStringLiteral("ru_XX"))), 1);
    QCOMPARE(entries.mid(entries.size() - 2), QStringList({ "-", "Settings" }));
    QAction* current = actionNamed(*languages, Speller::instance()->language().displayName);
    QVERIFY(current && current->isChecked());

    actionNamed(*languages, nameForLanguage(QStringLiteral("ru_XX")))->trigger();
    QCOMPARE(Speller::instance()->language().code, QStringLiteral("ru_XX"));
    QVERIFY(!Speller::instance()->isMisspelled(QStringLiteral("мир")));

    // The switch from the menu.
    actionNamed(menu, QStringLiteral("Check &Spelling"))->trigger();
    QVERIFY(!Speller::instance()->isEnabled());
    // A new menu is needed here, since the first was built while checking was on and still has its
    // "Languages" entry.
    QMenu off;
    m_menu->createContextMenu(&off);
    QVERIFY(!actionNamed(off, QStringLiteral("Check &Spelling"))->isChecked());
    QVERIFY(!actionNamed(off, QStringLiteral("Languages")));
    actionNamed(off, QStringLiteral("Check &Spelling"))->trigger();
    QVERIFY(Speller::instance()->isEnabled());
}

// Words typed under one language are checked again under the one chosen from the menu, and the
// caret goes back where it was.
void TestSpellerMenu::languageChangeRechecksTypedText()
{
    TestDictionaries::use(m_dicts, QStringLiteral("ru_XX"));
    WysiwygEditor editor;
    show(&editor);
    editor.webView()->setFocus();
    QTest::keyClicks(editor.webView(), QStringLiteral("hello mail world "));
    // English words are all unknown to the Russian dictionary. Waiting for their underlines first
    // makes the later count of 0 mean that they were cleared, not that they were never drawn.
    QTRY_VERIFY(redPixels(&editor) > 10);
    // The caret leaves the end of the text, so the check can show whether it comes back: "cat "
    // typed later must land in front. A caret left at the end would give "hello mail world cat".
    editor.webView()->pageAction(QWebPage::MoveToStartOfDocument)->trigger();

    QMenu menu;
    m_menu->createContextMenu(&menu);
    QMenu* languages = actionNamed(menu, QStringLiteral("Languages"))->menu();
    emit languages->aboutToShow();
    QSignalSpy rechecked(&editor, &WysiwygEditor::spellingRechecked);
    actionNamed(*languages, nameForLanguage(QStringLiteral("en_XX")))->trigger();
    // wait() counts only signals sent after it starts, so the recheck has to finish from the event
    // loop and not inside trigger().
    QVERIFY(rechecked.wait(kTryWaitMs));
    QTRY_COMPARE(redPixels(&editor), 0);
    QTest::keyClicks(editor.webView(), QStringLiteral("cat "));
    QCOMPARE(editor.toPlainText().trimmed(), QStringLiteral("cat hello mail world"));
}

// Text put into the editor (a reopened draft, a quoted message) is checked as it shows, without
// an edit: put in before the editor shows or after, with the focus in it or in another field (a
// compose window's address line keeps it). The caret is where it would be without the check, and
// a key typed while the check runs goes there too; the check then ends all the same.
void TestSpellerMenu::loadedTextIsChecked_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("typeAtOnce");
    QTest::addColumn<bool>("firstWord"); // the misspelled word opens the text, else closes it
    QTest::newRow("into a shown editor") << true << true << false << false;
    QTest::newRow("before the editor shows") << false << true << false << false;
    QTest::newRow("focus in another field") << true << false << false << false;
    QTest::newRow("typed into while checked") << true << true << true << false;
    QTest::newRow("the first word, before the editor shows") << false << true << false << true;
}

void TestSpellerMenu::loadedTextIsChecked()
{
    QFETCH(bool, shownFirst);
    QFETCH(bool, focused);
    QFETCH(bool, typeAtOnce);
    QFETCH(bool, firstWord);
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* editor = new WysiwygEditor(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(editor);
    window.resize(700, 400);
    if (shownFirst) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Set up before the text is loaded, so that a check ending early is also recorded.
    QSignalSpy checked(editor, &WysiwygEditor::spellingRechecked);
    QString words;
    // 40 × 17 = 680 correctly spelled characters, which put the misspelled word far from the caret
    // in the rows where it closes the text.
    for (int i = 0; i < 40; ++i) {
        words += QStringLiteral("hello mail world ");
    }
    const QString misspelled = firstWord ? QStringLiteral("wrold is good") : QStringLiteral("the last wrold");
    load(editor,
        firstWord ? QStringLiteral("<p>%1</p><p>%2</p>").arg(misspelled, words)
                  : QStringLiteral("<p>%1</p><p>%2</p>").arg(words, misspelled));
    if (!shownFirst) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // As a compose window does once it is filled.
    QWidget* focus = focused ? static_cast<QWidget*>(editor->webView()) : field;
    focus->setFocus();
    if (typeAtOnce) {
        QTest::keyClicks(editor->webView(), QStringLiteral("cat "));
        // Shows that the keys arrived before the check ended; otherwise this row would test the
        // same as the first.
        QVERIFY(checked.isEmpty());
    }
    QVERIFY(checked.wait(kTryWaitMs));
    QTRY_VERIFY(redPixels(editor) > 10);
    QVERIFY(firstWord ? editor->toPlainText().trimmed().startsWith(misspelled)
                      : editor->toPlainText().trimmed().endsWith(misspelled));
    QCOMPARE(QApplication::focusWidget(), focus);
    if (focused) {
        QTest::keyClicks(editor->webView(), QStringLiteral("dog "));
        // Both typings must sit together at the start. With "cat " typed during the check the text
        // begins "cat dog hello"; a caret moved by the check would split them.
        const QString typed = QLatin1String(typeAtOnce ? "cat dog " : "dog ");
        QVERIFY2(editor->toPlainText().startsWith(typed + (firstWord ? misspelled : QStringLiteral("hello"))),
            qPrintable(editor->toPlainText().left(40)));
    }
}

void TestSpellerMenu::settingsDialog_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("add");
    QTest::addColumn<int>("removeRow");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("written");
    // The dialog lists the file's last word first and saves in list order, so the three old words
    // come back reversed, with the new one after them.
    QTest::newRow("listed in reverse, added at the end")
        << QByteArray("w1\nw2\nw3\n") << QStringList { "w3", "w2", "w1" } << QStringList { "w4" } << -1 << QString()
        << true << QByteArray("w3\nw2\nw1\nw4\n");
    QTest::newRow("removed") << QByteArray("w1\nw2\n") << QStringList { "w2", "w1" } << QStringList() << 0
                             << QString() << true << QByteArray("w1\n");
    QTest::newRow("twice and with a blank")
        << QByteArray() << QStringList() << QStringList { "same", "same", "two words" } << -1 << QString() << true
        << QByteArray("same\nsame\ntwo words\n");
    // A word is added, row 0 removed and a folder chosen, yet after Cancel both the file and the
    // dictionary folder must be as before.
    QTest::newRow("cancel writes nothing") << QByteArray("w1\n") << QStringList { "w1" } << QStringList { "w2" }
                                           << 0 << "/elsewhere" << false << QByteArray("w1\n");
    QTest::newRow("ok without changes") << QByteArray("w1\n") << QStringList { "w1" } << QStringList() << -1
                                        << QString() << true << QByteArray("w1\n");
    QTest::newRow("new folder") << QByteArray() << QStringList() << QStringList() << -1 << "/elsewhere" << true
                                << QByteArray();
}

void TestSpellerMenu::settingsDialog()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, add);
    QFETCH(int, removeRow);
    QFETCH(QString, folder);
    QFETCH(bool, ok);
    QFETCH(QByteArray, written);
    if (!file.isEmpty()) {
        QVERIFY(writeFile(Speller::userDictionaryPath(), file));
    }
    // A shared counter, so that copies of the responder go on through the same list. Each prompt
    // takes the next word; past the end, value() gives an empty string.
    auto next = std::make_shared<int>(0);
    DialogSeam::setTextInputResponder([add, next](const DialogSeam::TextInputRequest& request, bool* accepted) {
        *accepted = request.title == QLatin1String("Add new word...");
        return add.value((*next)++);
    });
    // An empty answer means no folder was chosen. The folder button is clicked in every row, so
    // most rows also check that this leaves the old path alone.
    DialogSeam::setFileDialogResponder([folder](const DialogSeam::FileDialogRequest& request) {
        return request.kind == DialogSeam::ExistingDirectory ? folder : QString();
    });
    DialogSeam::setDialogResponder([&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("userDictList"));
        QStringList shown;
        for (int row = 0; row < list->count(); ++row) {
            shown << list->item(row)->text();
        }
        // QCOMPARE contains a plain return, which does not fit a lambda that returns an int, so it
        // gets one of its own. After a mismatch the dialog is still worked through and closed.
        [&]() { QCOMPARE(shown, listed); }();
        for (int i = 0; i < add.size(); ++i) {
            dialog->findChild<QPushButton*>(QStringLiteral("add"))->click();
        }
        if (removeRow >= 0) {
            list->setCurrentRow(removeRow);
            dialog->findChild<QPushButton*>(QStringLiteral("remove"))->click();
        }
        dialog->findChild<QPushButton*>(QStringLiteral("pathPushButton"))->click();
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog->result();
    });
    const QString before = Speller::instance()->dictionaryPath();
    QMenu menu;
    m_menu->createContextMenu(&menu);
    QMenu* languages = actionNamed(menu, QStringLiteral("Languages"))->menu();
    emit languages->aboutToShow();
    actionNamed(*languages, QStringLiteral("Settings"))->trigger();

    QCOMPARE(readFile(Speller::userDictionaryPath()), written);
    // The path changes only when a folder was chosen and the dialog confirmed with OK.
    const QString expectedFolder = ok && !folder.isEmpty() ? folder : before;
    QCOMPARE(Speller::instance()->dictionaryPath(), expectedFolder);
    // Later rows need the test dictionaries again. The temporary QSettings writes its value when
    // it is destroyed at the end of this statement, before loadSettings() reads the file.
    QSettings(Speller::settingsFilePath(), QSettings::IniFormat).setValue("SpellCheck/dictionaryPath", m_dicts);
    Speller::instance()->loadSettings();
}

QTEST_MAIN(TestSpellerMenu)
#include "tst_spellermenu.moc"
