/*
 * Adds spelling entries to the editor's context menu and carries out the chosen one.
 * populateContextMenu() finds the word at the caret and remembers the element, the text node's
 * content and the word's bounds; replaceWord() later uses these to change exactly that range. The
 * other slots pass the choice on to the shared Speller. Words and languages travel in the data of
 * the QAction, which the slots get back through sender().
 */
#include "spellermenu.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "spellcheck/speller.h"
#include "spellcheckdialog.h"
#include "wysiwygeditor.h"

#include <QAction>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QVariantList>

static Log::Logger l("SpellerMenu");

namespace {
const int kMaxSuggestions = 5;

// The caret's text node and the caret's offset in it.
const char kCaretNodeScript[]
    = "(function() { var sel = window.getSelection(); if (!sel.rangeCount) return null;"
      " var range = sel.getRangeAt(0); var node = range.startContainer;"
      " if (node.nodeType != 3) return null; return [node.data, range.startOffset]; })();";

// Replaces one range of the caret's text node as an ordinary edit, when the node is
// still the one the menu was built for.
const char kReplaceWordScript[]
    = "(function(start, end, expected, replacement) { var sel = window.getSelection();"
      " if (!sel.rangeCount) return false; var node = sel.getRangeAt(0).startContainer;"
      " if (node.nodeType != 3 || node.data !== expected) return false;"
      " var range = document.createRange(); range.setStart(node, start); range.setEnd(node, end);"
      " sel.removeAllRanges(); sel.addRange(range);"
      " return document.execCommand('insertText', false, replacement); })(%1, %2, %3, %4);";
} // namespace

SpellerMenu::SpellerMenu(QObject* parent)
    : QObject(parent)
{
}

// The remembered state is reset first, so a menu opened away from text does not keep the bounds of
// an earlier word.
void SpellerMenu::populateContextMenu(QMenu* menu, const QWebElement& element)
{
    l.debug(this) << "populateContextMenu";
    m_element = element;
    m_nodeText.clear();
    m_wordStart = 0;
    m_wordEnd = 0;
    const QVariantList caret = m_element.evaluateJavaScript(QLatin1String(kCaretNodeScript)).toList();
    // The script yields null when there is no selection or the caret is not in a text node; the
    // list is then empty.
    if (caret.size() != 2) {
        return;
    }
    m_nodeText = caret.at(0).toString();
    // JavaScript and QString both count UTF-16 units, so the offset carries over unchanged; it is
    // clamped to the text all the same.
    const int offset = qBound(0, caret.at(1).toInt(), m_nodeText.size());

    // In "the cat" a caret at 7 or at 5 steps back to 4, and the next boundary is 7, which gives
    // "cat". A caret at 4 is already at the start of a word and stays there.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_nodeText);
    finder.setPosition(offset);
    // A caret right after a word is about that word.
    if (!finder.isAtBoundary() || !finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) {
        finder.toPreviousBoundary();
    }
    // The finder reports -1 when it has no boundary to go to; the start then falls back to 0 and
    // the end to the text's length.
    m_wordStart = qMax(0, finder.position());
    m_wordEnd = finder.toNextBoundary();
    if (m_wordEnd < 0) {
        m_wordEnd = m_nodeText.size();
    }
    const QString word = m_nodeText.mid(m_wordStart, m_wordEnd - m_wordStart).trimmed();

    Speller* speller = Speller::instance();
    // Blanks, punctuation and correctly spelled words add nothing to the menu.
    if (!Speller::isValidWord(word) || !speller->isMisspelled(word)) {
        return;
    }
    const QStringList suggestions = speller->suggest(word);
    const int shown = qMin(kMaxSuggestions, suggestions.size());
    QFont bold = menu->font();
    bold.setWeight(QFont::Bold);
    for (int i = 0; i < shown; ++i) {
        QAction* action = menu->addAction(suggestions.at(i), this, &SpellerMenu::replaceWord);
        // replaceWord() takes the replacement from the data, not from the action's visible text.
        action->setData(suggestions.at(i));
        action->setFont(bold);
    }
    if (shown == 0) {
        menu->addAction(tr("No suggestions"))->setEnabled(false);
    }
    menu->addAction(tr("Add to dictionary"), this, &SpellerMenu::addToDictionary)->setData(word);
    menu->addSeparator();
}

void SpellerMenu::createContextMenu(QMenu* menu)
{
    Speller* speller = Speller::instance();
    menu->addSeparator();
    QAction* check = menu->addAction(tr("Check &Spelling"), this, &SpellerMenu::toggleEnableSpellChecking);
    check->setCheckable(true);
    check->setChecked(speller->isEnabled());
    if (speller->isEnabled()) {
        QMenu* languages = menu->addMenu(tr("Languages"));
        // Filled only when it is about to open, so the languages are not looked up for each
        // context menu.
        connect(languages, &QMenu::aboutToShow, this, &SpellerMenu::populateLanguagesMenu);
    }
    menu->addSeparator();
}

void SpellerMenu::populateLanguagesMenu()
{
    auto* menu = qobject_cast<QMenu*>(sender());
    // aboutToShow comes each time the submenu opens; one that is already filled keeps its entries.
    if (!menu || !menu->isEmpty()) {
        return;
    }
    Speller* speller = Speller::instance();
    for (const Speller::Language& language : speller->availableLanguages()) {
        QAction* action = menu->addAction(language.displayName, this, &SpellerMenu::changeLanguage);
        action->setCheckable(true);
        action->setChecked(language == speller->language());
        action->setData(QVariant::fromValue(language));
    }
    if (menu->isEmpty()) {
        menu->addAction(tr("No suggestions"))->setEnabled(false);
    }
    menu->addSeparator();
    menu->addAction(tr("Settings"), this, &SpellerMenu::showSettings);
}

void SpellerMenu::toggleEnableSpellChecking()
{
    Speller::instance()->toggleEnableSpellChecking();
}

void SpellerMenu::addToDictionary()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) {
        return;
    }
    Speller::instance()->addToDictionary(action->data().toString());
}

void SpellerMenu::replaceWord()
{
    auto* action = qobject_cast<QAction*>(sender());
    // The element is null before populateContextMenu() has first been given one, and sender() is
    // no action on a direct call.
    if (m_element.isNull() || !action) {
        return;
    }
    // Only the word under the caret changes, as an edit that can be undone; markup,
    // attributes and other occurrences stay.
    const QString script = QString::fromLatin1(kReplaceWordScript)
                               .arg(m_wordStart)
                               .arg(m_wordEnd)
                               .arg(toJsString(m_nodeText), toJsString(action->data().toString()));
    // The script compares the whole text node with the remembered text and returns false when it
    // differs, since the bounds would then point at other characters.
    if (!m_element.evaluateJavaScript(script).toBool()) {
        l.warn(this) << "The word to replace is no longer under the caret";
    }
}

void SpellerMenu::showSettings()
{
    SpellCheckDialog dialog(nullptr);
    // The dialog writes to files only, so the running speller has to load the settings again.
    if (DialogSeam::exec(&dialog) == QDialog::Accepted) {
        Speller::instance()->loadSettings();
    }
}

void SpellerMenu::changeLanguage()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) {
        return;
    }
    Speller::instance()->changeLanguage(action->data().value<Speller::Language>());
}
