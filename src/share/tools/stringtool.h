#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QString>

// Text and number utilities.
class StringTool
{
public:
    // Ids in decimal joined by "," (the IN (...) lists of statements); empty for an empty list.
    static QString join(const QList<int>& ids);
    // The first dotted IPv4 address in the text, or an empty text.
    static QString cutIpAddress(const QString& text);
    static QString base64_string(const QString& text);
    // A number from low to high inclusive, from the C library generator.
    static int generateRandomNumber(int low, int high);
    // A zero-terminated copy up to the data's first zero byte; release it with free().
    static char* copyData(const QByteArray& data);
    // The value of a hexadecimal digit of either case; -1 for any other character.
    static int hexValue(char c);
};

// The enumerator's name for log lines; empty for a value outside the known set.
QString socketError2Str(QAbstractSocket::SocketError error);
QString emailFromAddressString(const QString& text);
