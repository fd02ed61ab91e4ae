/*
 * Passes QtWebKit's spelling questions on to the process-wide Speller. Text is cut into words
 * here, and Speller decides which of them count as words and which are misspelled. Each method
 * that needs the Speller fetches it anew and handles null, since it may already be destroyed at
 * exit.
 */
#include "spellcheck.h"

#include "spellcheck/speller.h"

#include <QTextBoundaryFinder>

bool SpellCheck::isContinousSpellCheckingEnabled() const
{
    // Null while the program's statics are destroyed.
    const Speller* speller = Speller::instance();
    return speller && speller->isEnabled();
}

void SpellCheck::toggleContinousSpellChecking() {}

// The word is dropped here; the user dictionary is written by Speller::addToDictionary.
void SpellCheck::learnWord(const QString&) {}

void SpellCheck::ignoreWordInSpellDocument(const QString&) {}

void SpellCheck::checkSpellingOfString(const QString& text, int* misspellingLocation, int* misspellingLength)
{
    if (!misspellingLocation || !misspellingLength) {
        return;
    }
    *misspellingLocation = -1;
    *misspellingLength = 0;

    // Without a Speller the results stay at -1 and 0, which reads as nothing misspelled.
    const Speller* speller = Speller::instance();
    if (!speller) {
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The loop starts with the boundary after position 0, so a word that begins the text has to be
    // noticed here.
    bool inWord = finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem);
    int wordStart = 0;
    while (finder.toNextBoundary() >= 0) {
        const int position = finder.position();
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        if (reasons.testFlag(QTextBoundaryFinder::EndOfItem) && inWord) {
            const QString word = text.mid(wordStart, position - wordStart);
            if (Speller::isValidWord(word)) {
                if (speller->isMisspelled(word)) {
                    // The first misspelled word sets the start and later ones only stretch the
                    // length. If "teh" and "dgo" are misspelled in "teh cat dgo", the range is
                    // first 0 and 3, then 0 and 11, with the correct "cat" inside it.
                    if (*misspellingLocation < 0) {
                        *misspellingLocation = wordStart;
                        *misspellingLength = word.size();
                    } else {
                        *misspellingLength = position - *misspellingLocation;
                    }
                }
                continue;
            }
            inWord = false;
        }
        if (reasons.testFlag(QTextBoundaryFinder::StartOfItem)) {
            inWord = true;
            wordStart = position;
        }
    }
}

QString SpellCheck::autoCorrectSuggestionForMisspelledWord(const QString&)
{
    return QString();
}

// Replaces whatever the list held; the context has no influence on the suggestions.
void SpellCheck::guessesForWord(const QString& word, const QString&, QStringList& guesses)
{
    const Speller* speller = Speller::instance();
    guesses = speller ? speller->suggest(word) : QStringList();
}

bool SpellCheck::isGrammarCheckingEnabled()
{
    return true;
}

void SpellCheck::toggleGrammarChecking() {}

void SpellCheck::checkGrammarOfString(const QString&, QList<QWebSpellChecker::GrammarDetail>&, int*, int*) {}
