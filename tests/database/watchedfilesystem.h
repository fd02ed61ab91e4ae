#pragma once

#include <sqlcipher/sqlite3.h>

namespace DbTest {

// SQLite's own file system with `open` in place of its xOpen, made the default for the
// connections opened from here on: `open` sees each file opened (and may watch its methods) and
// opens it through the file system returned, the one that was the default. Null when there is none.
inline sqlite3_vfs* watchFileSystem(int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*))
{
    static sqlite3_vfs watched;
    sqlite3_vfs* original = sqlite3_vfs_find(nullptr);
    if (!original) {
        return nullptr;
    }
    watched = *original;
    watched.zName = "watched";
    watched.xOpen = open;
    return sqlite3_vfs_register(&watched, 1) == SQLITE_OK ? original : nullptr;
}

} // namespace DbTest
