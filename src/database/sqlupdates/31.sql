-- The messages removed for good, until the cleaner deletes them: it finds them and their files
-- without reading the rest of the account.
CREATE INDEX [email_removed_idx] ON [email] ([profile_id], [is_completely_removed]) WHERE [is_completely_removed] = 1
