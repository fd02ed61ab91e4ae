#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/schemaobjects.h"
#include "database/searchterms.h"
#include "database/upkeeprequests.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <limits>

using namespace QueryHelper;

static Log::Logger l("DbManagerSearchIndex");

namespace {

// The search pre-filter: email_search indexes the terms of each message's sender, subject and
// plain text under the message's id, address_search those of each address under the address's
// id. Neither stores text of its own: its content is a view (<index>_source) that computes the
// terms of the rows it holds, so an index costs only its entries.
//
// The code that stores keeps the index, in the same transaction: entries leave before a row
// changes or goes, and join after it is stored. The file must stay writable by other tools (the
// sqlcipher shell), which do not have search_terms(): the triggers left in the file use plain
// SQL and only note what the index misses. <index>_scan lists the rows that searches read
// themselves: those stored but not indexed yet, and those too large to index (too_large).
// <index>_old keeps the indexed texts of rows that changed or went while still indexed, until
// their entries are taken out; only then can the view give the terms they were made of. A row
// is in an index when it has a row in <index>_docsize.
struct SearchIndex
{
    QString name;
    QString table;
    QStringList columns;
};

const SearchIndex kEmailIndex { QStringLiteral("email_search"), QStringLiteral("email"),
    { QStringLiteral("from_address"), QStringLiteral("subject"), QStringLiteral("email_text") } };
const SearchIndex kAddressIndex { QStringLiteral("address_search"), QStringLiteral("address"),
    { QStringLiteral("address") } };
const QList<SearchIndex> kSearchIndexes { kEmailIndex, kAddressIndex };

// The tables FTS4 keeps for an index of its own: they come and go with it.
const QStringList kShadowTables { QStringLiteral("_segments"), QStringLiteral("_segdir"), QStringLiteral("_docsize"),
    QStringLiteral("_stat") };

// The column of an index's table that names the message a row belongs to.
QString messageColumn(const SearchIndex& index)
{
    return index.table == kEmailIndex.table ? QStringLiteral("id") : QStringLiteral("email_id");
}

// A store with this many rows to index at most has them indexed while it is opened.
const int kFillOnOpen = 2000;

// The anchor's document id: no row of a table has it (their ids count from 1).
const qlonglong kAnchorId = -1;

// FTS4 keeps its automatic merge setting in row 2 of <index>_stat, and the merge it has begun
// and not finished in row 1.
const int kAutoMergeStatId = 2;
const int kMergeHintStatId = 1;
// The upkeep merges a level once it has this many segments (FTS4's own rule merges at 16 too, and
// fewer would rewrite a level's large segments more often), this many leaf pages a statement. A
// page holds at least one term with its whole list of entries, which for a term most messages
// have is a few bytes a message: at 300,000 messages eight such pages are about 100 ms of work.
const int kMergeSegments = 16;
const int kMergePages = 2;

// FTS4 merges a whole level inside the write that adds the level's 16th segment, whatever the
// merge setting says, and the level above with it when that one is full too: at 100,000
// messages such a write held the file for seconds. Only a write adds a segment to the first
// level (a merge writes to the level above the one it merges), so no level is ever merged whole
// while the first one stays below 16: once a commit leaves kFirstLevelSegments there, the level
// is merged in a transaction of its own. Each "merge=P,N" writes P leaf pages and, begun on the
// first level, stays there until that one is done (pages left over would go on to the lowest
// level of N segments above); the first level holds the entries of a few writes, so this costs a
// few milliseconds. The levels above are the upkeep's.
const int kFirstLevelSegments = 8;
const int kFirstLevelPages = 16;
// Far more leaf pages than the first level holds after any write: a bound on a merge that
// would not end.
const int kFirstLevelStatements = 100000;
// While the upkeep listens (UpkeepRequests), a writer leaves these merges to it: a writer storing
// message after message (a fetch) then never merges between two of them, and the upkeep merges
// all the first level has gathered at once. Only a first level this close to 16, or a level this
// crowded, has the writer merge itself: the upkeep has not come in time. One write can add a
// segment to each index, two when its terms outgrow FTS4's buffer, and the writer looks after its
// turn, so the writers queued before its merge's turn may each add theirs first.
const int kWriterFirstLevelSegments = 12;
// The bundled SQLite notes a merge it has begun with the number of segments it merges, and cannot
// read that note back once the number is 128 or more: every later merge of the index then fails
// as if the file were damaged. A merge takes all the segments of its level, so no level may hold
// that many. The upkeep merges the levels above the first, and a writer faster than it makes them
// grow: so a writer that finds a level of kCrowdedSegments or more after its commit merges a few
// pages of it (the lowest such level, or a merge under way below it) in the same transaction as
// its first level's, kCrowdedPages for every kCrowdedSegments of the most crowded level, which
// keeps every level well below the bound however fast the writes come.
const int kCrowdedSegments = 32;
const int kCrowdedPages = 8;
// A page of a level that large holds a term's whole list of entries, a few bytes a message for a
// term most messages have: at 300,000 messages a statement of eight such pages held the file for a
// second on a loaded machine. So the pages are written a few a statement at first. Yet each
// statement also takes up every segment of the level again and rewrites the start of each (what it
// merged is cut off them), whatever it writes: during a fetch, a statement of two pages of a level
// of 32 small segments cost mostly that, and such merges took two thirds of the upkeep's holds. So
// a statement writes as many pages as the last one's time says fit in kCrowdedStatementMs, up to
// twice as many as at first: one of a term most messages have may follow cheap ones.
const int kCrowdedStatementPages = 2;
const int kCrowdedStatementMs = 10;
const int kMostCrowdedStatementPages = 2 * kCrowdedStatementPages;
const int kWriterCrowdedSegments = 2 * kCrowdedSegments;

// The time of one step of the upkeep's, a transaction that every writer queued behind it waits
// for: its units of work follow one another until the step's time is spent. A unit is small (a
// page or two of a merge, a few rows), and the first of a step runs whatever the time.
class StepTime
{
public:
    // 0: one unit. kWhole: every unit, however long.
    explicit StepTime(int ms)
        : m_ms(ms)
    {
        m_clock.start();
    }
    static constexpr int kWhole = std::numeric_limits<int>::max();
    bool spent() const { return m_ms <= 0 || (m_ms != kWhole && m_clock.elapsed() >= m_ms); }

private:
    int m_ms;
    QElapsedTimer m_clock;
};

const SearchIndex& searchIndex(const QString& table)
{
    return table == kAddressIndex.table ? kAddressIndex : kEmailIndex;
}

// The columns as values of a row ("new", "old", or none for the table's own).
QString columnsOf(const SearchIndex& index, const QString& row = QString())
{
    QStringList values;
    for (const QString& column : index.columns) {
        values << (row.isEmpty() ? column : row + QLatin1Char('.') + column);
    }
    return values.join(QStringLiteral(", "));
}

QString terms(const SearchIndex& index)
{
    return QStringLiteral("search_terms(%1)").arg(columnsOf(index));
}

// Keeps the indexed texts of the old row while its entries are in the index.
QString keepOld(const SearchIndex& index)
{
    return QStringLiteral("INSERT OR IGNORE INTO %1_old(id, %2) SELECT old.id, %3 WHERE EXISTS (SELECT 1 FROM "
                          "%1_docsize WHERE docid = old.id);")
        .arg(index.name, columnsOf(index), columnsOf(index, QStringLiteral("old")));
}

QString toScan(const SearchIndex& index)
{
    return QStringLiteral("INSERT OR REPLACE INTO %1_scan(id) VALUES (new.id);").arg(index.name);
}

// The messages a removal that set the index aside is taking out: neither index lists them (see
// setSearchIndexAsideFor()). In the file until the removal ends, so that one cut off is finished at
// the next start.
const char* const kRemovalTable = "search_removal";
const int kRemovalNoteRows = 10000;

// Each index built anew for the rows of its table: rows up to `listed_to` are listed, the rest are
// listed a step at a time (listingStep()), and searches read every message until none is left.
const char* const kListingTable = "search_listing";
// Rows of a table looked at in one unit of listing: each costs a read of the row's page and a
// look-up in the index and in the note (a few milliseconds a thousand at 300,000 messages).
const int kListingRows = 1000;

// One process sets the index aside for one removal at a time: the note is that removal's. A note
// found while no removal of this process has it was left by one cut off (a kill, a crash).
std::atomic<const void*> g_removalOwner { nullptr };

// How the rows an index does not hold get listed when its objects are made.
enum class Listing { Whole, InSteps };

// The index's objects, created where missing; what the index does not hold is listed to be read
// by searches and added in steps: at once, or (InSteps) a part at a time by the upkeep, but for
// the messages of kRemovalTable. Nothing that another tool runs when it changes a row of the
// table calls search_terms().
QStringList searchIndexScripts(const SearchIndex& index, Listing listing = Listing::Whole)
{
    const QString& name = index.name;
    const QString& table = index.table;
    const QString scanned = QStringLiteral("DELETE FROM %1_scan WHERE id = old.id;").arg(name);
    return {
        QStringLiteral("DROP VIEW IF EXISTS %1_source").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_insert").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_update").arg(name),
        QStringLiteral("DROP TRIGGER IF EXISTS %1_on_delete").arg(name),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1_scan(id INTEGER PRIMARY KEY, too_large BOOLEAN NOT NULL "
                       "DEFAULT 0)")
            .arg(name),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1_old(id INTEGER PRIMARY KEY, %2)").arg(name, columnsOf(index)),
        QStringLiteral("CREATE VIEW %1_source AS SELECT id AS rowid, %2 AS terms FROM %3 WHERE id NOT IN (SELECT id "
                       "FROM %1_scan) AND id NOT IN (SELECT id FROM %1_old) UNION ALL SELECT id, %2 FROM %1_old "
                       "UNION ALL SELECT %4, search_anchor_terms()")
            .arg(name, terms(index), table)
            .arg(kAnchorId),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts4(content=\"%1_source\", terms)").arg(name),
        // First in a new index (one that holds entries already has it: see retirement()).
        QStringLiteral("INSERT INTO %1(docid, terms) SELECT rowid, terms FROM %1_source WHERE rowid = %2 AND NOT "
                       "EXISTS (SELECT 1 FROM %1_docsize WHERE docid = %2)")
            .arg(name)
            .arg(kAnchorId),
        listing == Listing::Whole
            ? QStringLiteral("INSERT OR IGNORE INTO %1_scan(id) SELECT id FROM %2 WHERE id NOT IN (SELECT docid FROM "
                             "%1_docsize)")
                  .arg(name, table)
            : QStringLiteral("INSERT OR REPLACE INTO %1(index_name, listed_to) VALUES ('%2', 0)")
                  .arg(QLatin1String(kListingTable), name),
        QStringLiteral("CREATE TRIGGER %1_on_insert AFTER INSERT ON %2 BEGIN %3 END").arg(name, table, toScan(index)),
        QStringLiteral("CREATE TRIGGER %1_on_update AFTER UPDATE OF id, %2 ON %3 BEGIN %4 %5 %6 END")
            .arg(name, columnsOf(index), table, keepOld(index), scanned, toScan(index)),
        QStringLiteral("CREATE TRIGGER %1_on_delete AFTER DELETE ON %2 BEGIN %3 %4 END")
            .arg(name, table, keepOld(index), scanned),
    };
}

QString idList(const QList<qlonglong>& ids)
{
    QStringList texts;
    for (qlonglong id : ids) {
        texts << QString::number(id);
    }
    return texts.join(QLatin1Char(','));
}

QList<qlonglong> readIds(QSqlQuery& query)
{
    QList<qlonglong> ids;
    while (query.next()) {
        ids << query.value(0).toLongLong();
    }
    return ids;
}

// Takes the entries of the rows that `rows` selects out of the index, while the view still gives
// the texts they were made of.
bool unindex(const QSqlDatabase& db, const SearchIndex& index, const QString& rows, const QVariantMap& binds,
    const QString& signature)
{
    QSqlQuery query(db);
    return exec(query,
               QStringLiteral("DELETE FROM %1 WHERE docid IN (SELECT docid FROM %1_docsize WHERE docid IN (%2))")
                   .arg(index.name, rows),
               binds, signature)
        && exec(query, QStringLiteral("DELETE FROM %1_old WHERE id IN (%2)").arg(index.name, rows), binds, signature);
}

using RowTerms = QList<QPair<qlonglong, QVariant>>;

// The terms of the rows that `rows` selects, NULL for a row too large to index.
bool readTerms(const QSqlDatabase& db, const SearchIndex& index, const QString& rows, const QVariantMap& binds,
    RowTerms* found, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT id, %1 FROM %2 WHERE id IN (%3)").arg(terms(index), index.table, rows),
            binds, signature)) {
        return false;
    }
    while (query.next()) {
        found->append(qMakePair(query.value(0).toLongLong(), query.value(1)));
    }
    return true;
}

// Adds the rows' entries, or marks them too large to index; the rows of `listed` that are indexed
// now, or no longer exist, are read by searches no more.
bool writeTerms(const QSqlDatabase& db, const SearchIndex& index, const RowTerms& found, const QString& listed,
    const QVariantMap& binds, const QString& signature)
{
    QSqlQuery query(db);
    const QString add = QStringLiteral("INSERT INTO %1(docid, terms) VALUES (:id, :terms)").arg(index.name);
    const QString tooLarge = QStringLiteral("UPDATE %1_scan SET too_large = 1 WHERE id = :id").arg(index.name);
    for (const auto& row : found) {
        const bool large = row.second.isNull();
        QVariantMap values { { QStringLiteral(":id"), row.first } };
        if (!large) {
            values.insert(QStringLiteral(":terms"), row.second);
        }
        if (!exec(query, large ? tooLarge : add, values, signature)) {
            return false;
        }
    }
    return exec(query, QStringLiteral("DELETE FROM %1_scan WHERE too_large = 0 AND id IN (%2)").arg(index.name, listed),
        binds, signature);
}

// Indexes up to `limit` of the listed rows, the highest ids first; the number of rows looked at,
// -1 on failure.
int indexListed(const QSqlDatabase& db, const SearchIndex& index, int limit, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT id FROM %1_scan WHERE too_large = 0 ORDER BY id DESC LIMIT :limit").arg(index.name),
            { { QStringLiteral(":limit"), limit } }, signature)) {
        return -1;
    }
    const QList<qlonglong> ids = readIds(query);
    if (ids.isEmpty()) {
        return 0;
    }
    const QString list = idList(ids);
    RowTerms found;
    // A row changed elsewhere may still have the entries of its old texts.
    return unindex(db, index, list, {}, signature) && readTerms(db, index, list, {}, &found, signature)
            && writeTerms(db, index, found, list, {}, signature)
        ? ids.size()
        : -1;
}

// Lists the next rows of an index built anew that it does not hold, but for those of removed
// messages; `listing` says whether its listing was under way.
bool listingStep(const QSqlDatabase& db, const SearchIndex& index, bool* listing, const QString& signature)
{
    const QVariantMap name { { QStringLiteral(":name"), index.name } };
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT listed_to FROM %1 WHERE index_name = :name").arg(QLatin1String(kListingTable)),
            name, signature)) {
        return false;
    }
    *listing = query.next();
    if (!*listing) {
        return true;
    }
    const qlonglong from = query.value(0).toLongLong();
    query.finish();
    if (!exec(query,
            QStringLiteral("SELECT max(id) AS last_id FROM (SELECT id FROM %1 WHERE id > :from ORDER BY id LIMIT %2)")
                .arg(index.table)
                .arg(kListingRows),
            { { QStringLiteral(":from"), from } }, signature)
        || !query.next()) {
        return false;
    }
    const QVariant last = query.value(0);
    query.finish();
    if (last.isNull()) {
        return exec(query, QStringLiteral("DELETE FROM %1 WHERE index_name = :name").arg(QLatin1String(kListingTable)),
            name, signature);
    }
    // A row the index holds already (stored or changed meanwhile, and added by the upkeep) is not
    // listed: its entries would be taken out twice.
    const QVariantMap range { { QStringLiteral(":from"), from }, { QStringLiteral(":to"), last } };
    return exec(query,
               QStringLiteral("INSERT OR IGNORE INTO %1_scan(id) SELECT id FROM %2 WHERE id > :from AND id <= :to AND "
                              "id NOT IN (SELECT docid FROM %1_docsize) AND %3 NOT IN (SELECT id FROM %4)")
                   .arg(index.name, index.table, messageColumn(index), QLatin1String(kRemovalTable)),
               range, signature)
        && exec(query,
            QStringLiteral("UPDATE %1 SET listed_to = :to WHERE index_name = :name").arg(QLatin1String(kListingTable)),
            { { QStringLiteral(":to"), last }, { QStringLiteral(":name"), index.name } }, signature);
}

// The statements that have every index list anew what it does not hold, the messages of a
// removal's note included, and drop the note.
QStringList listAnew()
{
    QStringList statements;
    for (const SearchIndex& index : kSearchIndexes) {
        statements << QStringLiteral("INSERT OR REPLACE INTO %1(index_name, listed_to) VALUES ('%2', 0)")
                          .arg(QLatin1String(kListingTable), index.name);
    }
    return statements << QStringLiteral("DELETE FROM %1").arg(QLatin1String(kRemovalTable));
}

bool removalNoted(const QSqlDatabase& db, bool* noted, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1) AS noted").arg(QLatin1String(kRemovalTable)), {},
            signature)) {
        return false;
    }
    *noted = firstInt(query, QStringLiteral("noted")) > 0;
    return true;
}

// The bundled SQLite's incremental merge of an index's segments never ends when what it merges
// cancels out entirely (documents and their delete markers, at the top of the index, where
// markers are dropped): it writes nothing, consumes nothing and picks the same segments again.
// Every index therefore holds its anchor from the start (its first entry, never taken out),
// whose live entries are in every merge of the top level, and whose last term comes last: a
// merge always writes. An index without its anchor (built before it, or emptied by another
// tool) is set aside whole and built anew in steps; its segments are taken apart in steps
// (dismantleRetired()). Searches read the rows it does not hold yet meanwhile.
QString retiredName(const SearchIndex& index)
{
    return index.name + QStringLiteral("_retired");
}

bool tableExists(const QSqlDatabase& db, const QString& name, bool* exists, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT count(*) AS tables FROM sqlite_master WHERE name = :name"),
            { { QStringLiteral(":name"), name } }, signature)) {
        return false;
    }
    *exists = firstInt(query, QStringLiteral("tables")) > 0;
    return true;
}

// The first value of the statement's first row, 0 without a row.
bool readInt(const QSqlDatabase& db, const QString& statement, int* value, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query, statement, {}, signature)) {
        return false;
    }
    *value = query.next() ? query.value(0).toInt() : 0;
    return true;
}

bool hasAnchor(const QSqlDatabase& db, const SearchIndex& index, bool* anchored, const QString& signature)
{
    int anchors = 0;
    const bool read = readInt(db,
        QStringLiteral("SELECT count(*) FROM %1_docsize WHERE docid = %2").arg(index.name).arg(kAnchorId), &anchors,
        signature);
    *anchored = anchors > 0;
    return read;
}

// The statements that set the index aside, to be taken apart in steps. Its kept texts belong to
// its entries; the rows it held are listed again when the new index is made.
QStringList setAside(const SearchIndex& index)
{
    return { QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(index.name, retiredName(index)),
        QStringLiteral("DELETE FROM %1_old").arg(index.name) };
}

// The statements that set an index without its anchor aside (none for one that has it).
bool retirement(const QSqlDatabase& db, const SearchIndex& index, QStringList* statements, const QString& signature)
{
    bool exists = false;
    if (!tableExists(db, index.name, &exists, signature)) {
        return false;
    }
    bool anchored = false;
    if (!exists || !hasAnchor(db, index, &anchored, signature) || anchored) {
        return !exists || anchored;
    }
    // One that holds no segment (a new file's, made by the schema update) goes at once.
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT count(*) AS segments FROM %1_segdir").arg(index.name), {}, signature)) {
        return false;
    }
    if (firstInt(query, QStringLiteral("segments")) == 0) {
        *statements << QStringLiteral("DROP TABLE %1").arg(index.name);
        return true;
    }
    bool retiredExists = false;
    if (!tableExists(db, retiredName(index), &retiredExists, signature)) {
        return false;
    }
    if (retiredExists) {
        *statements << QStringLiteral("DROP TABLE %1").arg(retiredName(index));
    }
    *statements << setAside(index);
    l.info(nullptr) << signature << index.name << "is built anew: it has no anchor";
    return true;
}

// Whether the statement selects more than `rows` rows.
bool rowsAbove(const QSqlDatabase& db, const QString& select, int rows, bool* above, const QString& signature)
{
    int selected = 0;
    const bool read
        = readInt(db, QStringLiteral("SELECT count(*) FROM (%1 LIMIT %2)").arg(select).arg(rows + 1), &selected, signature);
    *above = selected > rows;
    return read;
}

// Whether an index has more than `rows` rows listed to be added.
bool listedAbove(const QSqlDatabase& db, int rows, bool* above, const QString& signature)
{
    *above = false;
    for (const SearchIndex& index : kSearchIndexes) {
        if (!rowsAbove(db, QStringLiteral("SELECT 1 FROM %1_scan WHERE too_large = 0").arg(index.name), rows, above,
                signature)) {
            return false;
        }
        if (*above) {
            return true;
        }
    }
    return true;
}

// Takes apart a retired index a few rows a statement (at 300,000 messages deleting 2,000 of its
// segments' rows, long lists of entries among them, held the file 0.4-0.9 s); false once none is
// left.
const int kDismantleRows = 5;

bool dismantleRetired(const QSqlDatabase& db, const SearchIndex& index, bool* more, const QString& signature)
{
    const QString name = retiredName(index);
    bool exists = false;
    if (!tableExists(db, name, &exists, signature)) {
        return false;
    }
    if (!exists) {
        return true;
    }
    *more = true;
    QSqlQuery query(db);
    for (const QString& shadow : { QStringLiteral("segments"), QStringLiteral("docsize") }) {
        const QString key = shadow == QLatin1String("segments") ? QStringLiteral("blockid") : QStringLiteral("docid");
        if (!exec(query,
                QStringLiteral("DELETE FROM %1_%2 WHERE %3 IN (SELECT %3 FROM %1_%2 LIMIT %4)")
                    .arg(name, shadow, key)
                    .arg(kDismantleRows),
                {}, signature)) {
            return false;
        }
        if (query.numRowsAffected() > 0) {
            return true;
        }
    }
    return exec(query, QStringLiteral("DROP TABLE %1").arg(name), {}, signature);
}

// The file's own merge setting off: FTS4 merges incrementally after each write otherwise, in a
// form that can loop (above) and inside the writer's transaction, the receiver's store and the
// window's saves included. The index's upkeep merges instead (mergeSearchIndex()).
bool mergeOnlyByUpkeep(const QSqlDatabase& db, const SearchIndex& index, const QString& signature)
{
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT count(*) AS setting_rows FROM %1_stat WHERE id = %2 AND value <> 0")
                .arg(index.name)
                .arg(kAutoMergeStatId),
            {}, signature)) {
        return false;
    }
    if (firstInt(query, QStringLiteral("setting_rows")) == 0) {
        return true;
    }
    query.finish();
    return exec(query, QStringLiteral("INSERT INTO %1(%1) VALUES ('automerge=0')").arg(index.name), {}, signature);
}

// Whether a level of the index has `segments` or more, or (at kMergeSegments) a merge is under way;
// never without the anchor.
bool needsMerge(const QSqlDatabase& db, const SearchIndex& index, int segments, bool* needed, const QString& signature)
{
    bool anchored = false;
    if (!hasAnchor(db, index, &anchored, signature)) {
        return false;
    }
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1_segdir GROUP BY level HAVING count(*) >= %2) OR (%2 = %4 "
                           "AND EXISTS (SELECT 1 FROM %1_stat WHERE id = %3 AND length(value) > 0)) AS needed")
                .arg(index.name)
                .arg(segments)
                .arg(kMergeHintStatId)
                .arg(kMergeSegments),
            {}, signature)) {
        return false;
    }
    *needed = anchored && firstInt(query, QStringLiteral("needed")) > 0;
    return true;
}

bool mergeStep(const QSqlDatabase& db, const SearchIndex& index, int segments, bool* more, const QString& signature)
{
    bool needed = false;
    if (!needsMerge(db, index, segments, &needed, signature)) {
        return false;
    }
    if (!needed) {
        return true;
    }
    // The second level's pages hold the entries of a few writes: a statement, which takes up the
    // level's segments again and writes back what is left of each, merges many of them.
    int level = 0;
    if (!readInt(db,
            QStringLiteral("SELECT coalesce(min(level), -1) FROM (SELECT level FROM %1_segdir GROUP BY level HAVING "
                           "count(*) >= %2)")
                .arg(index.name)
                .arg(segments),
            &level, signature)) {
        return false;
    }
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("INSERT INTO %1(%1) VALUES ('merge=%2,%3')")
                .arg(index.name)
                .arg(level == 1 ? kFirstLevelPages : kMergePages)
                .arg(segments),
            {}, signature)) {
        return false;
    }
    query.finish();
    if (!needsMerge(db, index, segments, &needed, signature)) {
        return false;
    }
    *more = *more || needed;
    return true;
}

// The segments of the index's first level as FTS4 counts them when it adds one.
bool firstLevelSegments(const QSqlDatabase& db, const SearchIndex& index, int* segments, const QString& signature)
{
    return readInt(db,
        QStringLiteral("SELECT coalesce(max(idx) + 1, 0) FROM %1_segdir WHERE level = 0").arg(index.name), segments,
        signature);
}

// Whether the first level of every index can take another unit of the fill. Each unit adds a
// segment to it: the fill adds rows the highest ids first, and FTS4 writes out what it holds before
// a row with a lower id. The write that makes the level's 16th segment would merge the level whole
// inside the fill's transaction, with every full level above it: at 100,000 messages that held the
// file for seconds. So a step ends once the level has what the upkeep merges, which it does next.
bool firstLevelsHaveRoom(const QSqlDatabase& db, bool* room, const QString& signature)
{
    *room = true;
    for (const SearchIndex& index : kSearchIndexes) {
        int segments = 0;
        if (!firstLevelSegments(db, index, &segments, signature)) {
            return false;
        }
        *room = *room && segments < kFirstLevelSegments;
    }
    return true;
}

// The most segments a level of the index holds.
bool mostSegments(const QSqlDatabase& db, const SearchIndex& index, int* most, const QString& signature)
{
    return readInt(db,
        QStringLiteral("SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM %1_segdir GROUP BY level)")
            .arg(index.name),
        most, signature);
}

// The most segments of any index's first level (as FTS4 counts them when it adds one), and of any
// of its levels; one statement, read after every commit that wrote to the index.
struct Crowding
{
    int firstLevel = 0;
    int most = 0;
    // Segments to merge: a full first level, or a crowded level.
    bool wanted() const { return firstLevel >= kFirstLevelSegments || most >= kCrowdedSegments; }
    // Too many to wait for the upkeep.
    bool urgent() const { return firstLevel >= kWriterFirstLevelSegments || most >= kWriterCrowdedSegments; }
};

bool readCrowding(const QSqlDatabase& db, Crowding* crowding, const QString& signature)
{
    QStringList firstLevels;
    QStringList levels;
    // Never without the anchor (see retirement()): nothing of such an index is merged.
    for (const SearchIndex& index : kSearchIndexes) {
        const QString anchored
            = QStringLiteral("EXISTS (SELECT 1 FROM %1_docsize WHERE docid = %2)").arg(index.name).arg(kAnchorId);
        firstLevels << QStringLiteral("SELECT coalesce(max(idx) + 1, 0) AS n FROM %1_segdir WHERE level = 0 AND %2")
                           .arg(index.name, anchored);
        levels << QStringLiteral("SELECT count(*) AS n FROM %1_segdir WHERE %2 GROUP BY level").arg(index.name, anchored);
    }
    QSqlQuery query(db);
    if (!exec(query,
            QStringLiteral("SELECT (SELECT max(n) FROM (%1)), (SELECT coalesce(max(n), 0) FROM (%2))")
                .arg(firstLevels.join(QStringLiteral(" UNION ALL ")), levels.join(QStringLiteral(" UNION ALL "))),
            {}, signature)
        || !query.next()) {
        return false;
    }
    crowding->firstLevel = query.value(0).toInt();
    crowding->most = query.value(1).toInt();
    return true;
}

bool mergeFirstLevelOf(const QSqlDatabase& db, const SearchIndex& index, const StepTime& time, const QString& signature)
{
    int segments = 0;
    bool anchored = false;
    if (!firstLevelSegments(db, index, &segments, signature)
        || (segments >= kFirstLevelSegments && !hasAnchor(db, index, &anchored, signature))) {
        return false;
    }
    // Each statement takes up the level's segments again and writes back what is left of each: so
    // as many leaf pages a statement as the largest of them holds (up to kFirstLevelPages), which
    // the merged segment has at least: pages left over would go to the next level of as many
    // segments, however large its pages (see kFirstLevelSegments).
    const QString largest = QStringLiteral("SELECT coalesce(max(CASE WHEN start_block > 0 THEN leaves_end_block - "
                                           "start_block + 1 ELSE 1 END), 1) FROM %1_segdir WHERE level = 0")
                                .arg(index.name);
    QSqlQuery query(db);
    // Never without the anchor (see retirement()).
    for (int statements = 0; anchored && segments >= kFirstLevelSegments; ++statements) {
        // The merge noted goes on in the next one.
        if (statements > 0 && time.spent()) {
            break;
        }
        if (statements == kFirstLevelStatements) {
            l.error(nullptr) << signature << "the first level of" << index.name << "is not merged after" << statements
                             << "statements";
            return false;
        }
        int pages = 0;
        if (!readInt(db, largest, &pages, signature)
            || !exec(query,
                QStringLiteral("INSERT INTO %1(%1) VALUES ('merge=%2,%3')")
                    .arg(index.name)
                    .arg(qBound(1, pages, kFirstLevelPages))
                    .arg(kFirstLevelSegments),
                {}, signature)) {
            return false;
        }
        query.finish();
        if (!firstLevelSegments(db, index, &segments, signature)) {
            return false;
        }
    }
    return true;
}

// A few pages of the index's lowest crowded level, or of a merge under way below it, a statement
// of kCrowdedStatementPages at a time until they are written or the step's time is spent (a writer
// that found a level close to the bound writes them all); never without the anchor.
bool mergeCrowded(const QSqlDatabase& db, const SearchIndex& index, const StepTime& time, const QString& signature)
{
    int most = 0;
    bool anchored = false;
    if (!mostSegments(db, index, &most, signature)
        || (most >= kCrowdedSegments && !hasAnchor(db, index, &anchored, signature))) {
        return false;
    }
    if (most < kCrowdedSegments || !anchored) {
        return true;
    }
    const int pages = kCrowdedPages * (most / kCrowdedSegments);
    // Per index, on this thread: the pages of the next statement.
    thread_local QHash<QString, int> statementPages;
    int& next = statementPages[index.name];
    next = qBound(kCrowdedStatementPages, next, kMostCrowdedStatementPages);
    QSqlQuery query(db);
    QElapsedTimer statementTime;
    for (int written = 0; written < pages;) {
        if (written > 0 && time.spent()) {
            break;
        }
        const int now = qMin(next, pages - written);
        statementTime.start();
        if (!exec(query,
                QStringLiteral("INSERT INTO %1(%1) VALUES ('merge=%2,%3')")
                    .arg(index.name)
                    .arg(now)
                    .arg(kCrowdedSegments),
                {}, signature)) {
            return false;
        }
        query.finish();
        written += now;
        const qint64 ms = statementTime.elapsed();
        if (ms > kCrowdedStatementMs) {
            next = qMax(kCrowdedStatementPages, next / 2);
        } else if (ms < kCrowdedStatementMs / 2 && now == next) {
            next = qMin(kMostCrowdedStatementPages, next * 2);
        }
    }
    return true;
}

// The file's objects of the index, but FTS4's own tables, with every trigger that calls
// search_terms(): such a trigger keeps the index its own way, and makes the table unwritable for
// other tools.
bool indexObjects(const QSqlDatabase& db, const SearchIndex& index, SchemaObjects::Objects* objects)
{
    if (!SchemaObjects::read(db, index.name, objects)
        || !SchemaObjects::triggersCalling(db, QStringLiteral("search_terms"), objects)) {
        return false;
    }
    // An index set aside is taken apart in steps by the upkeep (dismantleRetired()).
    const QString retired = retiredName(index);
    objects->remove(retired);
    for (const QString& shadow : kShadowTables) {
        objects->remove(index.name + shadow);
        objects->remove(retired + shadow);
    }
    return true;
}

// What makes the file's objects of the index this build's: nothing; the scripts (objects
// missing, or triggers of another form); or the index built anew (an object this build does not
// make, or a table or view of another form: the entries may not be this build's either).
DbManager::Repair indexRepair(const SchemaObjects::Objects& file, const SearchIndex& index)
{
    const SchemaObjects::Objects built = SchemaObjects::created(searchIndexScripts(index));
    DbManager::Repair repair = DbManager::Repair::None;
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        const auto own = built.constFind(it.key());
        if (own == built.cend()) {
            return DbManager::Repair::Rebuild;
        }
        if (own->sql != it->sql) {
            if (own->type != QLatin1String("trigger")) {
                return DbManager::Repair::Rebuild;
            }
            repair = DbManager::Repair::Scripts;
        }
    }
    for (auto it = built.cbegin(); it != built.cend(); ++it) {
        if (!file.contains(it.key())) {
            repair = DbManager::Repair::Scripts;
        }
    }
    return repair;
}

} // namespace

DbManager::Repair DbManager::searchIndexRepair(const QSqlDatabase& db, bool* ok)
{
    Repair worst = Repair::None;
    for (const SearchIndex& index : kSearchIndexes) {
        SchemaObjects::Objects objects;
        if (!indexObjects(db, index, &objects)) {
            setOk(ok, false);
            return Repair::None;
        }
        worst = qMax(worst, indexRepair(objects, index));
    }
    setOk(ok, true);
    return worst;
}

bool DbManager::keepSearchIndex(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepSearchIndex(const QSqlDatabase &)");
    for (const SearchIndex& index : kSearchIndexes) {
        QStringList retire;
        if (!retirement(db, index, &retire, signature) || !runScriptsWhole(db, retire, signature)) {
            return false;
        }
        SchemaObjects::Objects objects;
        if (!indexObjects(db, index, &objects)) {
            return false;
        }
        // A new file, or one whose table was rebuilt: what is missing is made, and the rows that
        // are not in the index yet are added in steps. A file another release changed has the
        // index made anew: every row is added again.
        bool exists = false;
        if (!tableExists(db, index.name, &exists, signature)) {
            return false;
        }
        const Repair repair = indexRepair(objects, index);
        QStringList statements;
        if (repair == Repair::Rebuild) {
            // An index set aside above (an earlier build's, or a new file's empty one) is made
            // anew anyway: only another release's changes are worth a warning.
            if (retire.isEmpty()) {
                l.warn(nullptr) << signature
                                << "the search index is not this version's; it is built anew:" << index.name;
            }
            statements = SchemaObjects::dropStatements(objects);
        }
        // A new index of a large table has its rows listed in the upkeep's steps too: listed at
        // once, 300,000 messages held the file for seconds at the first start after an update.
        bool large = false;
        if (repair != Repair::None && (!exists || repair == Repair::Rebuild)
            && !rowsAbove(db, QStringLiteral("SELECT 1 FROM %1").arg(index.table), kFillOnOpen, &large, signature)) {
            return false;
        }
        if (repair != Repair::None
            && !runScriptsWhole(
                db, statements + searchIndexScripts(index, large ? Listing::InSteps : Listing::Whole), signature)) {
            return false;
        }
        if (!mergeOnlyByUpkeep(db, index, signature)) {
            return false;
        }
    }
    // A note no removal of this process has was left by one cut off (a kill, a crash): the
    // messages it had not removed yet are listed anew, only those the index does not hold (a
    // note is written before the index is set aside).
    const void* none = nullptr;
    if (g_removalOwner.compare_exchange_strong(none, &db)) {
        bool noted = false;
        const bool finished = removalNoted(db, &noted, signature)
            && (!noted || runScriptsWhole(db, listAnew(), signature));
        g_removalOwner = nullptr;
        if (!finished) {
            return false;
        }
        if (noted) {
            l.info(nullptr) << signature << "a removal was cut off: its messages still there are listed anew";
        }
    }
    // A store this small is indexed while it is opened; the upkeep adds a larger one's rows in
    // steps, as one transaction would hold the file long.
    bool large = false;
    if (!listedAbove(db, kFillOnOpen, &large, signature)) {
        return false;
    }
    bool ok = true;
    if (!large) {
        wholeOrNothing(db, signature, [&] {
            fillSearchIndex(db, kFillOnOpen, 0, &ok);
            return ok;
        });
    }
    return ok;
}

bool DbManager::fillSearchIndex(const QSqlDatabase& db, int rows, int ms, bool* ok)
{
    const QString signature = QStringLiteral("static bool DbManager::fillSearchIndex(const QSqlDatabase &, int, int, bool *)");
    const StepTime time(ms);
    bool complete = false;
    bool room = true;
    do {
        complete = fillSearchIndexUnit(db, rows, ok);
        if (complete || (ok && !*ok) || time.spent()) {
            break;
        }
        if (!firstLevelsHaveRoom(db, &room, signature)) {
            setOk(ok, false);
            return false;
        }
    } while (room);
    return complete;
}

bool DbManager::fillSearchIndexUnit(const QSqlDatabase& db, int rows, bool* ok)
{
    const QString signature
        = QStringLiteral("static bool DbManager::fillSearchIndexUnit(const QSqlDatabase &, int, bool *)");
    for (const SearchIndex& index : kSearchIndexes) {
        // The rows of an index built anew are listed first (searches read every message until
        // then), then entries of rows that changed or went elsewhere go, then the rows not
        // indexed yet are added.
        bool listing = false;
        if (!listingStep(db, index, &listing, signature)) {
            setOk(ok, false);
            return false;
        }
        if (listing) {
            setOk(ok, true);
            return false;
        }
        QSqlQuery query(db);
        if (!exec(query, QStringLiteral("SELECT id FROM %1_old LIMIT :limit").arg(index.name),
                { { QStringLiteral(":limit"), rows } }, signature)) {
            setOk(ok, false);
            return false;
        }
        const QList<qlonglong> old = readIds(query);
        query.finish();
        if (!old.isEmpty()) {
            const bool success = unindex(db, index, idList(old), {}, signature);
            setOk(ok, success);
            return false;
        }
        const int indexed = indexListed(db, index, rows, signature);
        if (indexed != 0) {
            setOk(ok, indexed > 0);
            return false;
        }
    }
    setOk(ok, true);
    return true;
}

bool DbManager::fillSearchIndex(int rows, bool* ok)
{
    return fillSearchIndex(rows, 0, ok);
}

bool DbManager::fillSearchIndex(int rows, int ms, bool* ok)
{
    m_indexWritten = true;
    if (!beginTransaction()) {
        setOk(ok, false);
        return false;
    }
    bool success = false;
    const bool complete = fillSearchIndex(m_db, rows, ms, &success);
    if (!success) {
        rollbackTransaction();
        setOk(ok, false);
        return false;
    }
    success = commitTransaction();
    setOk(ok, success);
    return success && complete;
}

bool DbManager::noteRemoval(const QList<int>& ids, const QString& signature)
{
    // A part at a time, each a short hold of the lock.
    for (int start = 0; start < ids.size(); start += kRemovalNoteRows) {
        QStringList rows;
        for (int id : ids.mid(start, kRemovalNoteRows)) {
            rows << QStringLiteral("(%1)").arg(id);
        }
        if (!runLocked({ QStringLiteral("INSERT OR IGNORE INTO %1(id) VALUES %2")
                               .arg(QLatin1String(kRemovalTable), rows.join(QLatin1Char(','))) },
                signature)) {
            return false;
        }
    }
    return true;
}

bool DbManager::worthSettingAside(int removing, bool* worth, int* indexed, const QString& signature)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    if (!exec(query,
            QStringLiteral("SELECT (SELECT count(*) FROM %1_docsize WHERE docid <> %2) AS emails_count, (SELECT "
                           "count(*) FROM sqlite_master WHERE name LIKE '%\\_retired' ESCAPE '\\') AS tables")
                .arg(kEmailIndex.name)
                .arg(kAnchorId),
            {}, signature)) {
        return false;
    }
    // Not while the one set aside before is still being taken apart.
    *indexed = firstInt(query, QStringLiteral("emails_count"));
    *worth = 2 * removing >= *indexed && firstInt(query, QStringLiteral("tables")) == 0;
    return true;
}

bool DbManager::setSearchIndexAsideFor(const QList<int>& removing, bool* aside)
{
    *aside = false;
    if (m_inTransaction || removing.size() < kRebuildMinimum) {
        return true;
    }
    const QString signature = QStringLiteral("bool DbManager::setSearchIndexAsideFor(const QList<int> &, bool *)");
    // One removal of this process at a time has the note; the others take their entries out.
    const void* none = nullptr;
    if (!g_removalOwner.compare_exchange_strong(none, this)) {
        return true;
    }
    // A note found now was left by a removal cut off (see keepSearchIndex()).
    bool noted = false;
    bool read = false;
    {
        ReadLock locker(this);
        read = removalNoted(m_db, &noted, signature);
    }
    if (!read || (noted && !runLocked(listAnew(), signature))) {
        leaveRemovalNote();
        return false;
    }
    bool worth = false;
    int indexed = 0;
    const bool counted = worthSettingAside(removing.size(), &worth, &indexed, signature);
    if (!counted || !worth) {
        leaveRemovalNote();
        return counted;
    }
    // Noted in the file before the index is set aside: a removal cut off after that leaves the
    // note for the next start.
    bool ok = noteRemoval(removing, signature);
    if (ok) {
        // Counted again under the lock, so that the count is still true when the index is set
        // aside. The rows that stay are listed in steps by the upkeep; the removed ones go without
        // ever being listed.
        WriteLock lock(this);
        ok = lock && worthSettingAside(removing.size(), &worth, &indexed, signature);
        QStringList statements;
        for (const SearchIndex& index : kSearchIndexes) {
            statements << setAside(index) << searchIndexScripts(index, Listing::InSteps);
        }
        *aside = lock.done(ok && worth && runScriptsWhole(m_db, statements, signature));
    }
    if (!*aside) {
        // The index holds the noted messages still.
        endRemoval(true);
        return ok && !worth;
    }
    l.info(nullptr) << signature << "the search index is built anew for the messages that stay:" << removing.size()
                    << "of" << indexed << "go";
    return true;
}

bool DbManager::endRemoval(bool complete)
{
    // After a removal that did not take out all of its messages, those still there are listed
    // anew, so that searches read them and the upkeep adds them. Should that fail, the note stays
    // for the next start.
    const bool ended = runLocked(
        complete ? QStringList { QStringLiteral("DELETE FROM %1").arg(QLatin1String(kRemovalTable)) } : listAnew(),
        QStringLiteral("bool DbManager::endRemoval(bool)"));
    leaveRemovalNote();
    return ended;
}

bool DbManager::runLocked(const QStringList& statements, const QString& signature)
{
    WriteLock lock(this);
    return lock && lock.done(runScriptsWhole(m_db, statements, signature));
}

void DbManager::leaveRemovalNote()
{
    const void* own = this;
    g_removalOwner.compare_exchange_strong(own, nullptr);
}

bool DbManager::mergeSearchIndex(const QSqlDatabase& db, Merges merges, bool* ok)
{
    const QString signature
        = QStringLiteral("static bool DbManager::mergeSearchIndex(const QSqlDatabase &, DbManager::Merges, bool *)");
    const int segments = merges == Merges::Due ? kMergeSegments : kCrowdedSegments;
    const StepTime time(kUpkeepStepMs);
    bool more = false;
    do {
        more = false;
        for (const SearchIndex& index : kSearchIndexes) {
            if (!dismantleRetired(db, index, &more, signature)
                || (!time.spent() && !mergeStep(db, index, segments, &more, signature))) {
                setOk(ok, false);
                return false;
            }
        }
    } while (more && !time.spent());
    setOk(ok, true);
    return !more;
}

bool DbManager::mergeSearchIndex(bool* ok)
{
    return mergeSearchIndex(Merges::Due, ok);
}

bool DbManager::mergeSearchIndex(Merges merges, bool* ok)
{
    if (!beginTransaction()) {
        setOk(ok, false);
        return false;
    }
    bool success = false;
    const bool complete = mergeSearchIndex(m_db, merges, &success);
    if (!success) {
        rollbackTransaction();
        setOk(ok, false);
        return false;
    }
    success = commitTransaction();
    setOk(ok, success);
    return success && complete;
}

bool DbManager::mergeFirstLevels(const QSqlDatabase& db, int ms, const QString& signature)
{
    const StepTime time(ms);
    bool merged = true;
    for (const SearchIndex& index : kSearchIndexes) {
        merged = merged && mergeFirstLevelOf(db, index, time, signature) && mergeCrowded(db, index, time, signature);
    }
    return merged;
}

void DbManager::mergeFirstLevel()
{
    const QString signature = QStringLiteral("void DbManager::mergeFirstLevel()");
    Crowding crowding;
    if (!readCrowding(m_db, &crowding, signature) || !crowding.wanted()) {
        return;
    }
    if (!crowding.urgent() && UpkeepRequests::ask(UpkeepRequests::MergeFirstLevel)) {
        return;
    }
    if (!beginTransaction()) {
        return;
    }
    // What the write stored stands either way; the next write's merge goes on from here. One
    // close to the whole merge is finished, however long it takes (the upkeep did not come);
    // otherwise as long as a step of the upkeep's (the upkeep's own writes fill the first level
    // with the segments of whole steps).
    const bool merged = mergeFirstLevels(m_db, crowding.urgent() ? StepTime::kWhole : kUpkeepStepMs, signature);
    if (!merged) {
        rollbackTransaction();
    }
    if (!merged || !commitTransaction()) {
        l.error(nullptr) << signature << "the first level of the search index was not merged";
    }
}

bool DbManager::mergeFirstLevelAsked(bool* ok)
{
    const QString signature = QStringLiteral("bool DbManager::mergeFirstLevelAsked(bool *)");
    Crowding crowding;
    {
        ReadLock locker(this);
        if (!readCrowding(m_db, &crowding, signature)) {
            setOk(ok, false);
            return false;
        }
    }
    if (!crowding.wanted()) {
        setOk(ok, true);
        return false;
    }
    if (!beginTransaction()) {
        setOk(ok, false);
        return false;
    }
    if (!mergeFirstLevels(m_db, kUpkeepStepMs, signature)) {
        rollbackTransaction();
        setOk(ok, false);
        return false;
    }
    const bool committed = commitTransaction();
    setOk(ok, committed);
    return committed;
}

bool DbManager::unindexRows(
    const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature)
{
    m_indexWritten = true;
    WriteLock lock(this);
    return lock && lock.done(unindex(m_db, searchIndex(table), rows, binds, signature));
}

bool DbManager::unindexMessages(const QString& rows, const QVariantMap& binds, const QString& signature)
{
    return unindexRows(kEmailIndex.table, rows, binds, signature)
        && unindexRows(kAddressIndex.table, QStringLiteral("SELECT id FROM address WHERE email_id IN (%1)").arg(rows),
            binds, signature);
}

bool DbManager::indexRow(const QString& table, int id, qsizetype units, const QString& signature)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    const SearchIndex& index = searchIndex(table);
    const QVariantMap binds { { QStringLiteral(":id"), id } };
    // Texts this long are not read back to find out.
    if (SearchTerms::tooLargeToIndex(units)) {
        QSqlQuery query(m_db);
        return lock.done(exec(query, QStringLiteral("UPDATE %1_scan SET too_large = 1 WHERE id = :id").arg(index.name),
            binds, signature));
    }
    return lock.done(indexRows(table, QStringLiteral(":id"), binds, signature));
}

bool DbManager::indexRows(const QString& table, const QString& rows, const QVariantMap& binds, const QString& signature)
{
    m_indexWritten = true;
    WriteLock lock(this);
    const SearchIndex& index = searchIndex(table);
    RowTerms found;
    return lock
        && lock.done(readTerms(m_db, index, rows, binds, &found, signature)
            && writeTerms(m_db, index, found, rows, binds, signature));
}

// The conversation lists follow a change of messages in its transaction; should they fail to, the
// change stands and its messages wait for the next reader (in an Inline transaction the change
// fails instead).
bool DbManager::followMessages(const QString& table)
{
    if (table == kEmailIndex.table) {
        followConversations();
    }
    return !m_followFailed;
}

bool DbManager::addIndexedRow(const QString& table, const QString& statement, const QVariantMap& binds, qsizetype units,
    const QString& signature, int* id)
{
    int added = 0;
    const bool success = writeWhole(signature, [&] {
        QSqlQuery query(m_db);
        if (!exec(query, statement, binds, signature)) {
            return false;
        }
        added = query.lastInsertId().toInt();
        return indexRow(table, added, units, signature) && followMessages(table);
    });
    *id = success ? added : 0;
    return success;
}

bool DbManager::editIndexedRow(const QString& table, int id, const QString& statement, const QVariantMap& binds,
    qsizetype units, const QString& signature)
{
    return writeWhole(signature, [&] {
        return unindexRows(table, QStringLiteral(":id"), { { QStringLiteral(":id"), id } }, signature)
            && runStatement(statement, binds, signature) && indexRow(table, id, units, signature)
            && followMessages(table);
    });
}

bool DbManager::deleteIndexedRows(
    const QString& table, const QString& statement, const QVariantMap& binds, const QString& signature)
{
    // The rows that the statement deletes.
    const QString rows
        = QStringLiteral("SELECT id FROM %1 WHERE %2").arg(table, statement.section(QStringLiteral(" WHERE "), 1));
    return writeWhole(signature, [&] {
        return (table == kEmailIndex.table ? unindexMessages(rows, binds, signature)
                                           : unindexRows(table, rows, binds, signature))
            && runStatement(statement, binds, signature) && followMessages(table);
    });
}

QString DbManager::searchMatch(const QString& searchText)
{
    const QString match = SearchTerms::matchExpression(searchText);
    if (match.isEmpty()) {
        return match;
    }
    // A read of its own: the window's search never waits for another thread's transaction.
    ReadLock locker(this);
    QSqlQuery query(m_db);
    // With many rows left to read, as while an older store is added, or rows not listed yet, the
    // search reads every message.
    if (!query.exec(QStringLiteral("SELECT (SELECT count(*) FROM (SELECT 1 FROM email_search_scan LIMIT %1)) + "
                                   "(SELECT count(*) FROM (SELECT 1 FROM address_search_scan LIMIT %1)) + "
                                   "%1 * EXISTS (SELECT 1 FROM %2) AS emails_count")
                        .arg(SearchTerms::kMaxScannedRows)
                        .arg(QLatin1String(kListingTable)))
        || firstInt(query, QStringLiteral("emails_count")) >= SearchTerms::kMaxScannedRows) {
        return QString();
    }
    return match;
}
