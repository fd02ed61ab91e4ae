#pragma once

#include "trywait.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QSignalSpy>
#include <QToolButton>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

// Shared steps of the editor tests: a shown editor, documents, selections and the page's answers.
namespace EditorTest {

inline QWebFrame* frame(WysiwygEditor* editor)
{
    return editor->webView()->page()->mainFrame();
}

inline QVariant eval(WysiwygEditor* editor, const QString& script)
{
    // Script is off in the editor's page; an element still evaluates the test's own.
    return frame(editor)->documentElement().evaluateJavaScript(script);
}

inline void load(WysiwygEditor* editor, const QString& bodyHtml)
{
    QSignalSpy loaded(editor->webView(), &QWebView::loadFinished);
    editor->setHtml(QStringLiteral("<body>%1</body>").arg(bodyHtml), QUrl::fromLocalFile(filesDirPath()));
    if (loaded.isEmpty()) {
        QVERIFY(loaded.wait(kTryWaitMs));
    }
}

// Selects the contents of the element with the id, or puts the caret at an offset of its first text.
inline void select(WysiwygEditor* editor, const QString& id, int caretOffset = -1)
{
    eval(editor,
        QStringLiteral("(function() { var e = document.getElementById('%1'); var r = document.createRange();"
                       " if (%2 < 0) r.selectNodeContents(e); else { r.setStart(e.firstChild, %2); r.collapse(true); }"
                       " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); })();")
            .arg(id)
            .arg(caretOffset));
}

inline void caretToEnd(WysiwygEditor* editor)
{
    eval(editor,
        QStringLiteral("(function() { var r = document.createRange(); r.selectNodeContents(document.body);"
                       " r.collapse(false); var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); })();"));
}

inline QString bodyHtml(WysiwygEditor* editor)
{
    return frame(editor)->findFirstElement(QStringLiteral("body")).toInnerXml();
}

inline QToolButton* button(WysiwygEditor* editor, const char* name)
{
    return editor->findChild<QToolButton*>(QLatin1String(name));
}

inline void show(WysiwygEditor* editor)
{
    editor->resize(700, 400);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    editor->setFocus();
}

} // namespace EditorTest
