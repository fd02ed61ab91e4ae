#pragma once

#include <QDateTime>
#include <QString>

// A header date (RFC 5322 and its obsolete forms) as UTC, read as Python's
// email.utils.parsedate_to_datetime reads it, the reading other mail programs agree on:
// optional weekday, day and month in either order (names or abbreviations), two-digit years,
// no seconds, a zone as a number, a name (GMT, UT, EST...) or missing, text after the zone
// (comments) ignored. A date without a known zone is taken as UTC. Any other text, or a
// date or zone out of range, gives a null date.
QDateTime parseHeaderDate(const QString& text);
