// The objects a file holds are read from its sqlite_master, which another release or tool may
// have written: the creation statements are parsed, and the objects dropped by name. Neither may
// crash, and each drop names exactly its object, quoted, whatever characters the name holds.
#include "database/schemaobjects.h"
#include "fuzzsupport.h"

#include <cstdlib>

namespace {
// The name a drop statement's quoted identifier stands for.
QString unquoted(const QString& drop)
{
    const int open = drop.indexOf(QLatin1Char('"'));
    if (open < 0 || !drop.endsWith(QLatin1Char('"')) || drop.size() - open < 2) {
        return QString();
    }
    return drop.mid(open + 1, drop.size() - open - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

// Input: lines of "type|name|sql", as the file's rows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    SchemaObjects::Objects objects;
    QStringList statements;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3) {
            continue;
        }
        const QString sql = fields.mid(2).join(QLatin1Char('|'));
        objects.insert(fields.at(1), SchemaObjects::Object { fields.at(0), sql });
        statements << sql;
        SchemaObjects::storedForm(sql);
    }
    SchemaObjects::created(statements);
    for (const QString& drop : SchemaObjects::dropStatements(objects)) {
        if (!drop.startsWith(QLatin1String("DROP ")) || !objects.contains(unquoted(drop))) {
            std::abort();
        }
    }
    return 0;
}
