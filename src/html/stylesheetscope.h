#pragma once

#include <QString>

// A message's style rewritten so that it reaches only the message's own box. Each style sheet is
// read as CSS Syntax reads it (CssTokenizer: comments, strings, escapes, blocks, at-rules) and
// written anew in one plain form that reads back as what was checked: every selector gets the
// box's id in front ("#box p"), so it matches only elements inside the box, and "html", "body"
// and ":root" stand for two elements just inside it; ids in selectors get the prefix the sanitiser
// gives the message's ids. @media and @supports keep their rules, rewritten the same way; every
// other at-rule goes (@import, @font-face, which would name fonts for the whole page, @keyframes,
// @page, @namespace, @charset), and so does a rule or declaration that cannot be read plainly.
// Without a box the sheet keeps its reach (a page's own content, such as a reopened draft, whose
// quoted parts carry their boxes with them).
//
// Declarations, in sheets and style attributes alike, keep the message's colours, fonts and
// layout, except what would draw outside any box around the message: "position: fixed" is
// placed against the box ("absolute"), and blurs and drop shadows of filters go (their halo is
// drawn past the box's clip). What loads from elsewhere or runs goes too: addresses other than
// the message's inline images ("cid:"), image sets, expressions, bindings and behaviours, and
// custom properties and var(), through which any of these could come back.
class StyleSheetScope
{
public:
    // `boxId` empty: no box. The html and body classes name the elements inside the box.
    StyleSheetScope(const QString& idPrefix, const QString& boxId = QString(),
        const QString& htmlClass = QString(), const QString& bodyClass = QString());

    QString sheet(const QString& css) const;
    // A style attribute's declarations; empty when none is kept.
    QString declarations(const QString& style) const;

private:
    QString m_idPrefix;
    QString m_boxId;
    QString m_htmlClass;
    QString m_bodyClass;
};
