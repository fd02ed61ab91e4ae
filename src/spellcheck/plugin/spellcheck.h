#pragma once

#include <QtWebKit/qwebkitplatformplugin.h>

// The spell checker QtWebKit asks while the user types in an editable page. It
// keeps nothing: every question goes to the process-wide Speller, so all pages
// see the same language, switch and user words.
class SpellCheck : public QWebSpellChecker
{
    Q_OBJECT

public:
    SpellCheck() = default;

public slots:
    bool isContinousSpellCheckingEnabled() const override;
    void toggleContinousSpellChecking() override;
    void learnWord(const QString& word) override;
    void ignoreWordInSpellDocument(const QString& word) override;
    // One range from the first to the end of the last misspelled word; -1 and 0 without one.
    void checkSpellingOfString(const QString& text, int* misspellingLocation, int* misspellingLength) override;
    QString autoCorrectSuggestionForMisspelledWord(const QString& word) override;
    void guessesForWord(const QString& word, const QString& context, QStringList& guesses) override;
    bool isGrammarCheckingEnabled() override;
    void toggleGrammarChecking() override;
    void checkGrammarOfString(const QString& text, QList<QWebSpellChecker::GrammarDetail>& details,
        int* badGrammarLocation, int* badGrammarLength) override;
};
