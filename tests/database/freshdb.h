#pragma once

#include "dbtestutils.h"

#include <memory>

namespace DbTest {

// A new database without application password, created at the current schema.
inline std::unique_ptr<TestDbManager> freshDatabase()
{
    resetPlainDatabase();
    auto db = std::make_unique<TestDbManager>();
    db->initDb();
    return db;
}

} // namespace DbTest
