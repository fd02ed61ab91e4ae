#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <set>
#include <tuple>

class NativeStatement;

// The grouped view's conversation lists, kept in the file beside the messages: for each account
// the list of its whole mailbox (type -1) and of each standard folder type, one row per
// conversation, the message that stands for it.
//
// A conversation is found by Message-IDs and references alone. The messages of an account with a
// Message-ID are taken newest first (sending date, then the longer References text, then id); each
// reference of a message (a message without references: its own Message-ID) is a key that the
// first message naming it takes, and a message with references gives up its own Message-ID as a
// key, so the key is taken again by the first message after it. The Message-IDs that hold a key
// stand for their conversations; of several messages with one Message-ID, the newest. A list of one
// type takes only the messages of that type and those that refer to one of them.
//
// Kept incrementally: every change of a message's account, type, sending date, Message-ID or
// References (and every new or deleted message) leaves its id in conversation_pending, by
// triggers in the file that any writer fires; follow() then moves only the keys those messages
// name, in the caller's transaction. The flags the grouped counts test follow by a trigger alone.
// The parts of each References text are kept beside them, for finding a message's relatives.
class ConversationLists
{
public:
    static const int kAnyType = -1;
    // The list types: the whole mailbox and the four standard folder types.
    static const int kLists[];
    static const int kListCount = 5;
    // Above this many pending messages (and a twentieth of the kept ones) their accounts are built
    // afresh: one read of the account costs less than following each message.
    static const qint64 kRebuildAt = 1000;

    // The parts a References text is looked up by: each from a "<" to the next ">" with no "<"
    // between, in ASCII lower case. A reference of that form is in the text (as a LIKE test
    // ignoring ASCII case finds it) exactly when it is one of them.
    static QStringList referenceParts(const QString& references);
    // ASCII letters in lower case, as a LIKE test ignores their case (and no other's).
    static QString asciiLower(const QString& text);

    explicit ConversationLists(const QSqlDatabase& db);
    ~ConversationLists();
    ConversationLists(const ConversationLists&) = delete;
    ConversationLists& operator=(const ConversationLists&) = delete;

    // Whether messages wait for the lists to follow them.
    bool hasPending(bool* pending, QString* error);
    // Brings the lists up to date with every pending message, then forgets them; many pending
    // messages have their accounts built afresh instead. False with the engine's words when a
    // statement failed: the caller takes back what was written.
    bool follow(QString* error);
    // Builds one account's lists afresh from its messages.
    bool rebuild(int profileId, QString* error);

private:
    // One message as the lists see it.
    struct Message
    {
        int profileId = 0;
        qint64 key = 0;
        int type = 0;
        QByteArray position;
        int lists = 0;
        QVector<qint64> references;
    };
    using ListKey = std::tuple<int, int, qint64>;

    NativeStatement& statement(int which);
    bool run(int which, const QVariantList& values);
    bool first(int which, const QVariantList& values, qint64* value);
    bool fail(const NativeStatement& statement);

    bool keptMessage(qint64 emailId, Message* message, bool* found);
    bool storedMessage(qint64 emailId, Message* message, bool* found);
    bool keyOf(const QByteArray& text, qint64* key);
    // Writes the References parts of one message.
    bool followParts(qint64 emailId);
    bool ofType(int profileId, qint64 key, int type, bool* result);
    bool passes(qint64 emailId, const Message& message, int list, bool* result);
    bool writeEvents(qint64 emailId, const Message& message, int list, bool add);
    bool removeMessage(qint64 emailId, const Message& message);
    bool addMessage(qint64 emailId, Message message);
    bool settle();
    bool rebuildAccounts(QString* error);

    QSqlDatabase m_db;
    QHash<int, NativeStatement*> m_statements;
    QString m_error;
    // What a change touched, settled once every pending message is in.
    std::set<ListKey> m_touched;
    std::set<std::tuple<int, qint64, int>> m_retyped;
    std::set<std::pair<int, qint64>> m_retaken;
    std::set<ListKey> m_owners;
};
