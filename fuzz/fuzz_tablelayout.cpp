// The saved table layouts (MessagesTableColumnsState of BrevantMailClient.ini): whatever is
// read writes out and reads back to the same layouts.
#include "fuzzsupport.h"
#include "ui/common/folderinfo.h"

namespace {
// Equal sizes at both levels let one pass over a's keys suffice: with the counts the same and each
// key of a found in b, b can hold no extra account or folder.
bool sameLayouts(const AccountsFolderInfoTable& a, const AccountsFolderInfoTable& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto account = a.cbegin(); account != a.cend(); ++account) {
        const FolderInfoTable other = b.value(account.key());
        // An account missing from b yields an empty table, which would pass for an account of a
        // with no folders, so the key itself is checked too.
        if (!b.contains(account.key()) || other.size() != account.value().size()) {
            return false;
        }
        for (auto folder = account.value().cbegin(); folder != account.value().cend(); ++folder) {
            const FolderInfo info = other.value(folder.key());
            if (!other.contains(folder.key()) || info.sortColumn() != folder.value().sortColumn()
                || info.sortOrder() != folder.value().sortOrder()
                || info.columnInfoList() != folder.value().columnInfoList()) {
                return false;
            }
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AccountsFolderInfoTable read = readTableLayouts(FuzzSupport::bytes(data, size));
    // The input's bytes are not compared, only the layouts read from them, so text the reader
    // drops or normalises is no failure.
    if (!sameLayouts(readTableLayouts(writeTableLayouts(read)), read)) {
        std::abort();
    }
    return 0;
}
