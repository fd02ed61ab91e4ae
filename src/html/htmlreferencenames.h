#pragma once

#include <QtGlobal>

// The HTML standard's named character references (htmlreferencenames.cpp, written by
// htmlreferencenames.py). Each name once, without its ";", in byte order.
namespace HtmlReferenceNames {
constexpr int kCount = 2125;
constexpr int kLegacyCount = 106;
constexpr int kSecondCount = 8;
constexpr int kLetters = 52; // "A" to "Z", then "a" to "z"
constexpr int kLongestName = 31;
constexpr int kLongestLegacyName = 6;

// A name's characters: bits 0-20 the first code point; bits 21-24 the second, as 1 + its index in
// kSecondCharacters, or 0 for none.
constexpr quint32 kFirstMask = 0x1fffff;
constexpr int kSecondShift = 21;

// The names one after another; name i is kNames[kNameStarts[i]] up to kNames[kNameStarts[i + 1]].
extern const char kNames[];
extern const quint16 kNameStarts[kCount + 1];
extern const quint32 kCharacters[kCount];
// The names the standard reads without ";" too, by their index, in the same order. None begins another.
extern const quint16 kLegacyNames[kLegacyCount];
extern const quint16 kSecondCharacters[kSecondCount];
// The first name beginning with each letter (and kCount at the end): names of one letter are
// kFirstByLetter[l] up to kFirstByLetter[l + 1].
extern const quint16 kFirstByLetter[kLetters + 1];
} // namespace HtmlReferenceNames
