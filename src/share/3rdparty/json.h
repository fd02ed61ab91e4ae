#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// A lenient JSON reader and a writer over Qt's variant types. Objects read as QVariantMap,
// arrays as QVariantList, every number as double, null as an invalid variant.
class Json
{
public:
    enum Token {
        TokenNone = 0,
        TokenCurlyOpen = 1,
        TokenCurlyClose = 2,
        TokenSquaredOpen = 3,
        TokenSquaredClose = 4,
        TokenColon = 5,
        TokenComma = 6,
        TokenString = 7,
        TokenNumber = 8,
        TokenTrue = 9,
        TokenFalse = 10,
        TokenNull = 11,
    };

    // Objects and arrays nested deeper than this fail to parse, so that hostile input cannot exhaust the stack.
    static constexpr int kMaxDepth = 512;

    static QVariant parse(const QString& json);
    static QVariant parse(const QString& json, bool& success);
    static QByteArray serialize(const QVariant& data);
    static QByteArray serialize(const QVariant& data, bool& success);

private:
    static QVariant parseValue(const QString& json, int& index, bool& success, int depth = 0);
    static QVariant parseObject(const QString& json, int& index, bool& success, int depth = 0);
    static QVariant parseArray(const QString& json, int& index, bool& success, int depth = 0);
    static QVariant parseString(const QString& json, int& index, bool& success);
    static QVariant parseNumber(const QString& json, int& index);
    static int lastIndexOfNumber(const QString& json, int index);
    static void eatWhitespace(const QString& json, int& index);
    static int lookAhead(const QString& json, int index);
    static int nextToken(const QString& json, int& index);
};
