#include "../../spellcheck/underlinepixels.h"
#include "editortestutils.h"
#include "spellcheck/speller.h"
#include "trywait.h"

#include <QFileInfo>
#include <QtPlugin>
#include <QtTest>

// Underlines come from the spell checker the web views load.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

// A new profile: no dictionary in the user's folder and no spelling settings until the first
// editor puts the program's dictionaries in place. The speller is one per process, so this
// runs alone.
class TestSpellingFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void firstEditorOfANewProfileUnderlines()
    {
        Q_INIT_RESOURCE(testdictionaryresources);
        QVERIFY(!QFileInfo::exists(dictionariesDirPath() + QLatin1String("en_US.dic")));
        WysiwygEditor editor;
        EditorTest::show(&editor);
        editor.webView()->setFocus();
        QTest::keyClicks(editor.webView(), QStringLiteral("hello wrold "));
        QTRY_VERIFY(redPixels(&editor) > 10);
        QVERIFY(Speller::instance()->isMisspelled(QStringLiteral("wrold")));
        QVERIFY(!Speller::instance()->isMisspelled(QStringLiteral("hello")));
    }

private:
    static int redPixels(WysiwygEditor* editor) { return underlinePixels(editor->webView()); }
};

QTEST_MAIN(TestSpellingFirstRun)
#include "tst_spellingfirstrun.moc"
