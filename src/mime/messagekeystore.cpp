/*
 * Shares the registered store through an atomic pointer, so one thread may read it while another
 * sets it.
 */
#include "messagekeystore.h"

#include <atomic>

namespace {
std::atomic<MessageKeyStore*> s_store { nullptr };
} // namespace

MessageKeyStore* MessageKeyStore::instance()
{
    return s_store.load();
}

void MessageKeyStore::setInstance(MessageKeyStore* store)
{
    s_store.store(store);
}
