#pragma once

#include <QString>

// Character references read as the HTML standard's tokenizer reads them: every named reference of
// the standard (names are case-sensitive), the legacy names that work without ";" (in an attribute
// value not when "=" or a letter or digit follows), the longest name that matches, and numbers with
// 0x80-0x9F read as Windows-1252 and no character (0, surrogates, beyond U+10FFFF) as U+FFFD.
class HtmlReferences
{
public:
    enum Context {
        InText,
        InAttribute,
    };

    struct Reference
    {
        int length = 0; // of the reference, from its "&"; 0: the "&" begins none and stands for itself
        uint first = 0;
        uint second = 0; // 0 when it stands for one character only
    };

    // The reference at the start of `text` (its "&"), read no further than `size` characters.
    static Reference read(const QChar* text, int size, Context context);

    // `text` with each reference replaced by what it stands for.
    static QString decode(const QChar* text, int size, Context context);
};
