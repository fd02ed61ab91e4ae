#pragma once

#include <QObject>
#include <QString>
#include <QWebElement>

class QMenu;

// The spelling entries of the editor's context menu, over the process-wide
// Speller: suggestions for the misspelled word under the caret, adding it to the
// user's words, the spell-check switch, the languages and the settings dialog.
class SpellerMenu : public QObject
{
    Q_OBJECT

public:
    explicit SpellerMenu(QObject* parent = nullptr);

    // Suggestions (at most five, bold) and "Add to dictionary" for a misspelled word.
    void populateContextMenu(QMenu* menu, const QWebElement& element);
    // The switch, and the languages while checking is on.
    void createContextMenu(QMenu* menu);

public slots:
    void populateLanguagesMenu();
    void toggleEnableSpellChecking();
    void addToDictionary();
    void replaceWord();
    void showSettings();
    void changeLanguage();

private:
    QWebElement m_element;
    // The caret's text node when the menu was built, and the word's bounds in it.
    QString m_nodeText;
    int m_wordStart = 0;
    int m_wordEnd = 0;
};
