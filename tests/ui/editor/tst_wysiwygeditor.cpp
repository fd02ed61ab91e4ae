/*
 * Works the rich text editor as a user would, through toolbar buttons, typed keys, the clipboard
 * and menus, and checks the resulting document, its plain text and the state of the buttons. Most
 * tests load html, place the caret or selection, act, and then query the page by CSS selector.
 * They share one editor, so init() empties the document and puts the keyboard focus and caret into
 * it before each test. Prompts and colour dialogs are answered by responders, which cleanup()
 * removes. Several tests end with an undo, since an edit has to be one step in the page's own
 * history.
 */
#include "editortestutils.h"
#include "share/tools/controls/dialogseam.h"
#include "testfiles.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QtTest>

using namespace EditorTest;

class TestWysiwygEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void formattingCommands_data();
    void formattingCommands();
    void toolbarFollowsCaret_data();
    void toolbarFollowsCaret();
    void editButtonsFollowPageActions();
    void scriptArguments_data();
    void scriptArguments();
    void signature_data();
    void signature();
    void inlineImagesOnceEach();
    void paste_data();
    void paste();
    void pasteWithoutTextUndoesNothing();
    void pastedImagesCopiedOutOfTemp();
    void autoLink_data();
    void autoLink();
    void backtabAndDoubleClick();
    void contextMenu();
    void guessedUrls_data();
    void guessedUrls();
    void dictionariesPutInPlace();

private:
    // Made in initTestCase(). editButtonsFollowPageActions() replaces it, and the tests after that
    // go on with the new one.
    std::unique_ptr<WysiwygEditor> m_editor;
};

// One editor serves the tests (a web view is slow to make); each starts with an empty document.
void TestWysiwygEditor::initTestCase()
{
    m_editor = std::make_unique<WysiwygEditor>();
    show(m_editor.get());
}

void TestWysiwygEditor::cleanupTestCase()
{
    m_editor.reset();
}

void TestWysiwygEditor::init()
{
    // The order matters: loading replaces the document, so focus and caret set before it would be
    // lost.
    load(m_editor.get(), QString());
    m_editor->setFocus();
    // Typed keys go to the caret: put it into the fresh document.
    eval(m_editor.get(), QStringLiteral("document.body.focus()"));
    caretToEnd(m_editor.get());
}

void TestWysiwygEditor::cleanup()
{
    // Empty responders, so that answers set by one test do not reach the next.
    DialogSeam::setColorDialogResponder({});
    DialogSeam::setTextInputResponder({});
    DialogSeam::setMessageBoxResponder({});
}

void TestWysiwygEditor::formattingCommands_data()
{
    // Name of the button to click, a selector that must match afterwards, the buttons that must
    // then be on, and those that must be off.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("unchecked");
    QTest::newRow("bold") << "toolButtonBold" << "b" << QStringList { "toolButtonBold" } << QStringList();
    QTest::newRow("italic") << "toolButtonItalic" << "i" << QStringList { "toolButtonItalic" } << QStringList();
    QTest::newRow("underline") << "toolButtonUnderline" << "u" << QStringList { "toolButtonUnderline" }
                               << QStringList();
    // Alignments exclude each other: turning one on has to turn the others off, in the toolbar as
    // well as in the text.
    QTest::newRow("centre clears left") << "toolButtonAlignCenter" << "[style*='text-align: center']"
                                        << QStringList { "toolButtonAlignCenter" }
                                        << QStringList { "toolButtonAlignLeft", "toolButtonAlignRight",
                                               "toolButtonAlignJustify" };
    QTest::newRow("right") << "toolButtonAlignRight" << "[style*='text-align: right']"
                           << QStringList { "toolButtonAlignRight" } << QStringList { "toolButtonAlignCenter" };
    QTest::newRow("justify") << "toolButtonAlignJustify" << "[style*='text-align: justify']"
                             << QStringList { "toolButtonAlignJustify" } << QStringList { "toolButtonAlignLeft" };
    QTest::newRow("numbered clears bulleted") << "toolButtonListNumber" << "ol li"
                                              << QStringList { "toolButtonListNumber" }
                                              << QStringList { "toolButtonListBullet" };
    QTest::newRow("bulleted clears numbered") << "toolButtonListBullet" << "ul li"
                                              << QStringList { "toolButtonListBullet" }
                                              << QStringList { "toolButtonListNumber" };
    // The colour buttons name no on or off state; what they keep is the chosen colour, as a
    // property checked at the end of the test.
    QTest::newRow("text colour") << "toolButtonColor" << "font[color='#ff0000']" << QStringList() << QStringList();
    QTest::newRow("background") << "toolButtonBackground" << "[style*='background-color: rgb(0, 0, 255)']"
                                << QStringList() << QStringList();
}

void TestWysiwygEditor::formattingCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, selector);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, unchecked);
    DialogSeam::setColorDialogResponder([](const DialogSeam::ColorDialogRequest& request) {
        // The two colour buttons are told apart by the dialog's title: red for text, blue for
        // background. A title mixed up between them would put the wrong colour into the document.
        return request.title == QLatin1String("Select Text Color") ? QColor(Qt::red) : QColor(Qt::blue);
    });
    load(m_editor.get(), QStringLiteral("<p id=p>some text</p>"));
    // Switched on first, so that finding them off later proves they were cleared and not just
    // never on. The fetched name hides the helper button(), hence the EditorTest:: in front of its
    // calls.
    for (const QString& name : unchecked) {
        EditorTest::button(m_editor.get(), qPrintable(name))->setChecked(true);
    }
    select(m_editor.get(), QStringLiteral("p"));
    QSignalSpy changed(m_editor.get(), &WysiwygEditor::textChanged);
    EditorTest::button(m_editor.get(), qPrintable(button))->click();

    QVERIFY2(!frame(m_editor.get())->findFirstElement(selector).isNull(), qPrintable(bodyHtml(m_editor.get())));
    // Formatting may wrap the text in new elements but must not change it.
    QCOMPARE(frame(m_editor.get())->toPlainText().trimmed(), QStringLiteral("some text"));
    // Makes the toolbar read the state at the caret now, so the buttons checked below reflect the
    // document and not only the click.
    m_editor->focusChanged();
    for (const QString& name : checked) {
        QVERIFY2(EditorTest::button(m_editor.get(), qPrintable(name))->isChecked(), qPrintable(name));
    }
    for (const QString& name : unchecked) {
        QVERIFY2(!EditorTest::button(m_editor.get(), qPrintable(name))->isChecked(), qPrintable(name));
    }
    if (button == QLatin1String("toolButtonColor")) {
        QCOMPARE(EditorTest::button(m_editor.get(), "toolButtonColor")->property("fontColor").value<QColor>(),
            QColor(Qt::red));
        QVERIFY(changed.isEmpty()); // colour changes run with the page's signals blocked
    } else if (button == QLatin1String("toolButtonBackground")) {
        QCOMPARE(EditorTest::button(m_editor.get(), "toolButtonBackground")->property("bkgColor").value<QColor>(),
            QColor(Qt::blue));
    } else {
        // Every other command has to report the change.
        QVERIFY(!changed.isEmpty());
    }
}

void TestWysiwygEditor::toolbarFollowsCaret_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    // The box shows points, at 0.75 to the pixel: 15px is 11.25, shown as 11; 20px is 15 and 16px
    // is 12. Where the text has no background of its own, white is expected.
    QTest::newRow("15px") << "<p id=p style='font-size:15px'>text</p>" << "11" << QColor(Qt::white)
                          << QColor(0, 0, 0);
    QTest::newRow("20px, not a list item") << "<p id=p style='font-size:20px'>text</p>" << "15"
                                           << QColor(Qt::white) << QColor(0, 0, 0);
    QTest::newRow("coloured") << "<p id=p style='font-size:16px;color:rgb(1, 2, 3);background-color:rgb(4, 5, 6)'>"
                                 "text</p>"
                              << "12" << QColor(4, 5, 6) << QColor(1, 2, 3);
}

void TestWysiwygEditor::toolbarFollowsCaret()
{
    QFETCH(QString, html);
    QFETCH(QString, sizeText);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    load(m_editor.get(), html);
    select(m_editor.get(), QStringLiteral("p"), 2);
    // Called directly, so that the box and the colour properties can be read straight away.
    m_editor->focusChanged();
    auto* sizes = m_editor->findChild<QComboBox*>(QStringLiteral("comboFontSize"));
    QCOMPARE(sizes->currentText(), sizeText);
    QCOMPARE(button(m_editor.get(), "toolButtonBackground")->property("bkgColor").value<QColor>(), background);
    QCOMPARE(button(m_editor.get(), "toolButtonColor")->property("fontColor").value<QColor>(), text);
}

void TestWysiwygEditor::editButtonsFollowPageActions()
{
    // A new editor has no undo history and no selection, so all four buttons must start disabled.
    // The shared one may have edits left from earlier tests.
    m_editor = std::make_unique<WysiwygEditor>();
    show(m_editor.get());
    for (const char* name : { "toolButtonUndo", "toolButtonRedo", "toolButtonCut", "toolButtonCopy" }) {
        QVERIFY2(!button(m_editor.get(), name)->isEnabled(), name);
    }
    QTest::keyClicks(m_editor->webView(), QStringLiteral("abc"));
    // The button follows the page's undo action, which may change a little after the keys, so the
    // test waits for it.
    QTRY_VERIFY(button(m_editor.get(), "toolButtonUndo")->isEnabled());
    button(m_editor.get(), "toolButtonUndo")->click();
    QTRY_VERIFY(button(m_editor.get(), "toolButtonRedo")->isEnabled());
    // One click takes back all three letters: keys typed in a row form a single step.
    QCOMPARE(m_editor->toPlainText().trimmed(), QString());

    // Font sizes: points in the box, pixels in the document.
    load(m_editor.get(), QStringLiteral("<p id=p>sized</p>"));
    select(m_editor.get(), QStringLiteral("p"));
    auto* sizes = m_editor->findChild<QComboBox*>(QStringLiteral("comboFontSize"));
    sizes->setCurrentText(QStringLiteral("12"));
    // In an editable box setCurrentText() changes only the text shown. Choosing the index is what
    // makes the box report a new current entry.
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("12")));
    // 12 points / 0.75 = 16 pixels, kept as a style.
    QVERIFY(!frame(m_editor.get())->findFirstElement(QStringLiteral("font[style*='font-size: 16px']")).isNull());
    QCOMPARE(m_editor->webView()->property("font_size").toInt(), 16);
    // No font element may keep a size attribute, so the style alone sets the size.
    QVERIFY(frame(m_editor.get())->findFirstElement(QStringLiteral("font[size]")).isNull());
    int position = 0;
    QString tooBig = QStringLiteral("1639");
    // Intermediate lets the user go on typing but does not accept the value. validate() takes its
    // text and position by reference, which is why both are variables.
    QCOMPARE(sizes->validator()->validate(tooBig, position), QValidator::Intermediate);
    QString zero = QStringLiteral("0");
    QVERIFY(sizes->validator()->validate(zero, position) != QValidator::Acceptable);
}

void TestWysiwygEditor::scriptArguments_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("plain") << "Arial";
    QTest::newRow("quotes") << "It's \"quoted\"";
    // Put unescaped between double quotes in a script, this text would close the string and the
    // call, and then replace the body. The check for the unchanged word "text" would catch that.
    QTest::newRow("script end") << "x\"); document.body.innerHTML='owned'; (\"";
    // A backslash, a line feed, a carriage return and a closing script tag each mean something to
    // a script or to the html around it.
    QTest::newRow("backslash and line") << "a\\b\nc\r</script>";
}

// Values reach the editing commands as they are, never as script text.
void TestWysiwygEditor::scriptArguments()
{
    QFETCH(QString, family);
    load(m_editor.get(), QStringLiteral("<p id=p>text</p>"));
    select(m_editor.get(), QStringLiteral("p"));
    m_editor->formatFontName(family);
    QCOMPARE(m_editor->toPlainText().trimmed(), QStringLiteral("text"));
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("p")).count(), 1);
    const QString applied = eval(m_editor.get(),
        QStringLiteral("var f = document.querySelector('[face], [style*=font-family]');"
                       " f ? (f.getAttribute('face') || f.style.fontFamily) : ''"))
                                .toString();
    // What the page takes, it takes as given.
    QVERIFY2(applied.isEmpty() || applied.contains(family.left(1)), qPrintable(applied));
}

void TestWysiwygEditor::signature_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("signatures");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("expectedText");
    // How many signature blocks the loaded body has already. They belong to quoted text, and the
    // editor must leave them alone.
    QTest::addColumn<int>("quotedBlocks");
    // The editor puts the "--" line in front by itself; the signature passed in is only "Bob".
    QTest::newRow("append") << "text" << QStringList { "Bob" } << false << "text\n--\nBob" << 0;
    QTest::newRow("second replaces") << "text" << QStringList { "Bob", "Alice" } << false << "text\n--\nAlice" << 0;
    // The signature is html: <br> makes a line, while the carriage return and line feed are plain
    // white space and become one blank. The backslash followed by n is two ordinary characters and
    // must stay so.
    QTest::newRow("quotes, line breaks, backslash")
        << "" << QStringList { "It's \"me\"\\n<br>line\r\nend" } << false << "--\nIt's \"me\"\\n\nline end" << 0;
    // A quoted message may carry the same class on its signature. Ours is added after it and must
    // not replace it.
    QTest::newRow("quoted signature stays")
        << "reply<blockquote>old<div class=sig>--<br>Quoted</div></blockquote>" << QStringList { "Mine" } << false
        << "reply\nold\n--\nQuoted\n--\nMine" << 1;
    QTest::newRow("remove ours only")
        << "reply<blockquote>old<div class=sig>--<br>Quoted</div></blockquote>" << QStringList { "Mine" } << true
        << "reply\nold\n--\nQuoted" << 1;
    // With no signature of ours in the document, removing does nothing, even though a block of the
    // same class is there.
    QTest::newRow("remove without one") << "<div class=sig>--<br>Quoted</div>" << QStringList() << true
                                        << "--\nQuoted" << 1;
}

void TestWysiwygEditor::signature()
{
    QFETCH(QString, body);
    QFETCH(QStringList, signatures);
    QFETCH(bool, remove);
    QFETCH(QString, expectedText);
    QFETCH(int, quotedBlocks);
    load(m_editor.get(), body);
    for (const QString& signature : signatures) {
        m_editor->appendSignature(signature);
    }
    if (remove) {
        m_editor->removeSignature();
    }
    // Adding or removing a signature must leave no script element behind in the message.
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("script")).count(), 0);
    // The quoted blocks plus ours, unless ours was removed. Appending twice still gives one, as
    // the second replaces the first.
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("div.sig")).count(),
        quotedBlocks + (remove ? 0 : 1));
    // Both sides have their white space collapsed, so the words and their order are compared but
    // not where lines break.
    QCOMPARE(m_editor->toPlainText().simplified(), QString(expectedText).replace('\n', ' ').simplified());
}

void TestWysiwygEditor::inlineImagesOnceEach()
{
    load(m_editor.get(),
        QStringLiteral("<img src='a/b/c.png'><img src='x.png'><img src='a/b/c.png'><img><img src='A/b/c.png'><img>"));
    // Six images give four entries, in order of first appearance. Case counts, so "A/b/c.png" is
    // separate from "a/b/c.png", and the two images without a source share one empty entry.
    QCOMPARE(m_editor->inlineImages(), QStringList({ "a/b/c.png", "x.png", "", "A/b/c.png" }));
}

void TestWysiwygEditor::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("shortcut");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("text");
    // The full stop after the second address stays outside the link, while "?", "=" and "&" belong
    // to the first. A line break in the clipboard reads back as two in innerText.
    QTest::newRow("two urls and a line break")
        << "see http://example.com/a?b=1&c=2\nand https://x.org." << false
        << QStringList { "http://example.com/a?b=1&c=2", "https://x.org" } << "before:see http://example.com/a?b=1&c=2\n\nand https://x.org.";
    QTest::newRow("by shortcut") << "go ftp://files.example.com/x" << true
                                 << QStringList { "ftp://files.example.com/x" } << "before:go ftp://files.example.com/x";
    // Quotes and backslashes must arrive exactly as copied, including a backslash right before a
    // quote.
    QTest::newRow("quotes and backslashes") << "say \"hi\" it's C:\\dir\\n \\\" end" << false << QStringList()
                                            << "before:say \"hi\" it's C:\\dir\\n \\\" end";
    // Clipboard text is shown as text: the tags appear as written and create no elements, and
    // "&amp;" is not decoded.
    QTest::newRow("markup-like text") << "<b>bold</b> & <script>alert(1)</script> &amp;" << false << QStringList()
                                      << "before:<b>bold</b> & <script>alert(1)</script> &amp;";
    // A carriage return with a line feed counts as one line break; a carriage return alone stays
    // in the text as it is.
    QTest::newRow("crlf") << "one\r\ntwo\rthree" << false << QStringList() << "before:one\n\ntwo\rthree";
    // An address inside pasted markup is not linked, so the tag is shown in one piece and no link
    // is made.
    QTest::newRow("url already in an href") << "<a href=\"http://a.com\">http://a.com</a>" << false << QStringList()
                                            << "before:<a href=\"http://a.com\">http://a.com</a>";
}

void TestWysiwygEditor::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(bool, shortcut);
    QFETCH(QStringList, links);
    QFETCH(QString, text);
    load(m_editor.get(), QStringLiteral("<p id=p>before:</p>"));
    caretToEnd(m_editor.get());
    const QString original = bodyHtml(m_editor.get());
    QApplication::clipboard()->setText(clipboard);
    QSignalSpy changed(m_editor.get(), &WysiwygEditor::textChanged);
    if (shortcut) {
        QTest::keyClick(m_editor->webView(), Qt::Key_V, Qt::ControlModifier);
        // The key press may be handled later, so this waits for the link. The page action used in
        // the other rows is checked straight after its trigger.
        QTRY_VERIFY(!frame(m_editor.get())->findFirstElement(QStringLiteral("a")).isNull());
    } else {
        m_editor->webView()->pageAction(QWebPage::Paste)->trigger();
    }
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("script")).count(), 0);
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("b")).count(), 0);
    QStringList found;
    for (const QWebElement& link : frame(m_editor.get())->findAllElements(QStringLiteral("a"))) {
        found << link.attribute(QStringLiteral("href"));
        // A link shows its own address, with no character more or less.
        QCOMPARE(link.toPlainText(), link.attribute(QStringLiteral("href")));
    }
    QCOMPARE(found, links);
    // Blanks may be held as non-breaking spaces in the page, so they are turned into plain ones
    // before comparing.
    QCOMPARE(eval(m_editor.get(), QStringLiteral("document.body.innerText")).toString().replace(QChar(0xa0), ' '),
        text);

    // The whole insertion is one step back.
    m_editor->webView()->pageAction(QWebPage::Undo)->trigger();
    QCOMPARE(bodyHtml(m_editor.get()), original);
}

void TestWysiwygEditor::pasteWithoutTextUndoesNothing()
{
    caretToEnd(m_editor.get());
    // Inserted by an editing command, so it is the latest undo step: a paste that takes back a
    // step without having inserted anything would remove it.
    eval(m_editor.get(), QStringLiteral("document.execCommand('insertText', false, 'typed')"));
    QCOMPARE(m_editor->toPlainText().trimmed(), QStringLiteral("typed"));
    auto* data = new QMimeData;
    data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of the data, so it is made with new and not deleted here.
    QApplication::clipboard()->setMimeData(data);
    m_editor->webView()->pageAction(QWebPage::Paste)->trigger();
    QCOMPARE(m_editor->toPlainText().trimmed(), QStringLiteral("typed"));
}

void TestWysiwygEditor::pastedImagesCopiedOutOfTemp()
{
    // Four images cover the cases: a file in the temp folder, one already in the editor's own
    // image folder, one on the web and one whose file does not exist. Only the first may get a new
    // address.
    const QString temp = QDir::tempPath() + QLatin1String("/pasted.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(temp));
    const QString ours = QUrl::fromLocalFile(getImagesTempDir() + QLatin1String("mine.png")).toString();
    QVERIFY(image.save(getImagesTempDir() + QLatin1String("mine.png")));
    const QString missing = QUrl::fromLocalFile(QDir::tempPath() + QLatin1String("/missing.png")).toString();
    load(m_editor.get(),
        QStringLiteral("<img id=t src='%1'><img id=o src='%2'><img id=r src='http://example.com/x.png'>"
                       "<img id=m src='%3'>")
            .arg(QUrl::fromLocalFile(temp).toString(), ours, missing));
    QMimeData data;
    // The data holds only a bare image tag. The addresses that change are those in the document.
    data.setHtml(QStringLiteral("<img>"));
    m_editor->copyImagesFromTempToDataDir(&data);
    // The new address must lie in the editor's image folder and the file must really be there, so
    // the message no longer depends on the temp file.
    const QString copied = frame(m_editor.get())->findFirstElement(QStringLiteral("#t")).attribute("src");
    QVERIFY2(copied.startsWith(QUrl::fromLocalFile(getImagesTempDir()).toString()), qPrintable(copied));
    QVERIFY(QFileInfo::exists(QUrl(copied).toLocalFile()));
    QCOMPARE(frame(m_editor.get())->findFirstElement(QStringLiteral("#o")).attribute("src"), ours);
    QCOMPARE(frame(m_editor.get())->findFirstElement(QStringLiteral("#r")).attribute("src"),
        QStringLiteral("http://example.com/x.png"));
    QCOMPARE(frame(m_editor.get())->findFirstElement(QStringLiteral("#m")).attribute("src"), missing);
}

void TestWysiwygEditor::autoLink_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("separator");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Empty when no link is expected.
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("linkText");
    QTest::newRow("url then space") << "see http://example.com" << int(Qt::Key_Space)
                                    << Qt::KeyboardModifiers() << "http://example.com" << "http://example.com";
    QTest::newRow("url then return") << "https://a.example.org/p?q=1" << int(Qt::Key_Return)
                                     << Qt::KeyboardModifiers() << "https://a.example.org/p?q=1"
                                     << "https://a.example.org/p?q=1";
    // The address ends before the closing bracket, and neither bracket becomes part of the link.
    QTest::newRow("in brackets") << "x (http://example.com)" << int(Qt::Key_Space) << Qt::KeyboardModifiers()
                                 << "http://example.com" << "http://example.com";
    QTest::newRow("no scheme") << "example.com" << int(Qt::Key_Space) << Qt::KeyboardModifiers() << QString()
                               << QString();
    // With Shift held the space is still typed, but no link is made.
    QTest::newRow("shift held") << "http://example.com" << int(Qt::Key_Space)
                                << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString() << QString();
}

void TestWysiwygEditor::autoLink()
{
    QFETCH(QString, typed);
    QFETCH(int, separator);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, href);
    QFETCH(QString, linkText);
    QTest::keyClicks(m_editor->webView(), typed);
    QTest::keyClick(m_editor->webView(), Qt::Key(separator), modifiers);
    // Typed after the separator to show where the caret went: the letter must follow as plain text
    // and not extend the link.
    QTest::keyClicks(m_editor->webView(), QStringLiteral("z"));

    const QWebElement link = frame(m_editor.get())->findFirstElement(QStringLiteral("a"));
    const QString text = m_editor->toPlainText().replace(QChar(0xa0), ' ');
    // Collapsing white space lets one comparison serve both separators, as the new line from
    // Return counts as a blank too.
    QCOMPARE(text.simplified(), (typed + QLatin1String(" z")).simplified());
    if (href.isEmpty()) {
        QVERIFY2(link.isNull(), qPrintable(bodyHtml(m_editor.get())));
        return;
    }
    QVERIFY2(!link.isNull(), qPrintable(bodyHtml(m_editor.get())));
    QCOMPARE(QUrl(link.attribute(QStringLiteral("href"))), QUrl(href));
    QCOMPARE(link.toPlainText(), linkText);
    QCOMPARE(frame(m_editor.get())->findAllElements(QStringLiteral("a")).count(), 1);
}

void TestWysiwygEditor::backtabAndDoubleClick()
{
    QSignalSpy backtab(m_editor.get(), &WysiwygEditor::backtabPressed);
    QTest::keyClicks(m_editor->webView(), QStringLiteral("word"));
    QTest::keyClick(m_editor->webView(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The key is passed on as a signal, once, and leaves the text alone.
    QCOMPARE(backtab.count(), 1);
    QCOMPARE(m_editor->toPlainText().trimmed(), QStringLiteral("word"));

    // A double click never reaches the page: no word gets selected.
    QTest::mouseDClick(m_editor->webView(), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    QVERIFY(m_editor->webView()->selectedText().isEmpty());
}

void TestWysiwygEditor::contextMenu()
{
    // A real picture gives the element a size of 60 × 40, so its centre is a point that hits it.
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = QDir::tempPath() + QLatin1String("/menu.png");
    QVERIFY(image.save(path));
    load(m_editor.get(),
        QStringLiteral("<p><a id=l href='http://example.com/x'>link</a></p><p><img id=i src='%1'></p>")
            .arg(QUrl::fromLocalFile(path).toString()));
    // The element's position is used as a point in the view, which holds while the page is not
    // scrolled.
    const QPoint linkPoint = frame(m_editor.get())->findFirstElement("#l").geometry().center();
    QContextMenuEvent onLink(QContextMenuEvent::Mouse, linkPoint, m_editor->webView()->mapToGlobal(linkPoint));
    QApplication::sendEvent(m_editor->webView(), &onLink);
    QMenu* menu = nullptr;
    // The menu is looked up again on each try, as it may open after the event has been handled.
    QTRY_VERIFY((menu = m_editor->webView()->findChild<QMenu*>()) && menu->isVisible());
    // Opening a link in a new window is not offered in the editor, but copying its address still
    // works.
    QVERIFY(!m_editor->webView()->pageAction(QWebPage::OpenLinkInNewWindow)->isVisible());
    m_editor->webView()->pageAction(QWebPage::CopyLinkToClipboard)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("http://example.com/x"));
    menu->close();

    const QPoint imagePoint = frame(m_editor.get())->findFirstElement("#i").geometry().center();
    m_editor->onCustomMenuRequested(imagePoint);
    QAction* remove = nullptr;
    // The first menu may still exist as a hidden child of the view, so only a visible one is
    // taken.
    QTRY_VERIFY(menu = [this]() -> QMenu* {
        for (QMenu* m : m_editor->webView()->findChildren<QMenu*>()) {
            if (m->isVisible()) {
                return m;
            }
        }
        return nullptr;
    }());
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Remove Image")) {
            remove = action;
        }
    }
    QVERIFY(remove);
    remove->trigger();
    menu->close();
    QTRY_VERIFY(frame(m_editor.get())->findFirstElement("img").isNull());
    // Removing the image has to be an edit the page can undo.
    m_editor->webView()->pageAction(QWebPage::Undo)->trigger();
    QVERIFY(!frame(m_editor.get())->findFirstElement("img").isNull());
}

void TestWysiwygEditor::guessedUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    // Blanks around the text are dropped, and a text that has a scheme is otherwise kept.
    QTest::newRow("scheme") << " https://a.org/x " << "https://a.org/x";
    QTest::newRow("mailto") << "mailto:a@b.org" << "mailto:a@b.org";
    QTest::newRow("host") << "www.example.com/p" << "http://www.example.com/p";
    QTest::newRow("ftp host") << "ftp.example.com" << "ftp://ftp.example.com";
    QTest::newRow("no dot") << "localhost" << "localhost";
}

void TestWysiwygEditor::guessedUrls()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QCOMPARE(guessUrlFromString(text).toString(), url);

    // Link dialog: the guessed URL becomes the selection's link.
    load(m_editor.get(), QStringLiteral("<p id=p>word</p>"));
    select(m_editor.get(), QStringLiteral("p"));
    DialogSeam::setTextInputResponder([text](const DialogSeam::TextInputRequest& request, bool* accepted) {
        *accepted = request.title == QLatin1String("Create link") && request.label == QLatin1String("Enter URL");
        return text;
    });
    button(m_editor.get(), "toolButtonHyperlink")->click();
    QCOMPARE(frame(m_editor.get())->findFirstElement("a").attribute("href"), url);
}

void TestWysiwygEditor::dictionariesPutInPlace()
{
    Q_INIT_RESOURCE(testdictionaryresources);
    const QString folder = dictionariesDirPath();
    // The first editor of this test's run has copied them already.
    QCOMPARE(readFile(folder + "en_US.dic"), readFile(":/res/en_US.dic"));
    QCOMPARE(readFile(folder + "ru_RU.aff"), readFile(":/res/ru_RU.aff"));
    // Files in Qt resources are read-only and a copy takes that over, so the copies need the
    // owner's write permission set.
    QVERIFY(QFileInfo(folder + "en_US.dic").permissions().testFlag(QFile::WriteOwner));

    // Same size: left alone; another size: both files replaced.
    QVERIFY(writeFile(folder + "en_US.aff", "# mine\n"));
    QVERIFY(writeFile(folder + "ru_RU.dic", "9\n"));
    QVERIFY(writeFile(folder + "ru_RU.aff", "# mine\n"));
    // Making an editor is enough to start the copying; it need not be shown.
    WysiwygEditor second;
    QCOMPARE(readFile(folder + "en_US.aff"), QByteArray("# mine\n"));
    QCOMPARE(readFile(folder + "ru_RU.dic"), readFile(":/res/ru_RU.dic"));
    QCOMPARE(readFile(folder + "ru_RU.aff"), readFile(":/res/ru_RU.aff"));
}

QTEST_MAIN(TestWysiwygEditor)
#include "tst_wysiwygeditor.moc"
