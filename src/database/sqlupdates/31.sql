-- An account's server ids by id: the look-up of one message's server id (its deletion on the
-- server, a sent message's stored copy, a retried decryption, an import) reads that row alone,
-- not the ids of every account.
CREATE INDEX [uuid_server_id_idx] ON [uuid] ([profile_id], [uuid])
/**/
-- The messages removed for good, until the cleaner deletes them: it finds them and their files
-- without reading the rest of the account.
CREATE INDEX [email_removed_idx] ON [email] ([profile_id], [is_completely_removed]) WHERE [is_completely_removed] = 1
