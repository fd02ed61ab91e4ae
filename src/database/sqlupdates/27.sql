-- The grouped view's conversation lists, kept beside the messages (see ConversationLists).
-- Messages whose account, type, sending date, Message-ID or References changed, until the lists follow them.
CREATE TABLE [conversation_pending] ([email_id] INTEGER PRIMARY KEY);
/**/
-- Message-IDs and references (as they read) as numbers.
CREATE TABLE [conversation_key] ([id] INTEGER PRIMARY KEY, [text] BLOB NOT NULL UNIQUE);
/**/
-- Each message with a Message-ID as the lists last saw it: its place newest first and the lists it takes part in.
CREATE TABLE [conversation_message] ([email_id] INTEGER PRIMARY KEY, [profile_id] INTEGER NOT NULL, [key] INTEGER NOT NULL, [type] INTEGER, [position] BLOB NOT NULL, [lists] INTEGER NOT NULL);
/**/
CREATE INDEX [conversation_message_newest_idx] ON [conversation_message] ([profile_id], [key], [position]);
/**/
CREATE INDEX [conversation_message_type_idx] ON [conversation_message] ([profile_id], [key], [type]);
/**/
CREATE TABLE [conversation_reference] ([email_id] INTEGER NOT NULL, [key] INTEGER NOT NULL, PRIMARY KEY ([email_id], [key])) WITHOUT ROWID;
/**/
CREATE INDEX [conversation_reference_key_idx] ON [conversation_reference] ([key], [email_id]);
/**/
-- Per list: the keys each message takes, and the Message-IDs each message gives up as keys.
CREATE TABLE [conversation_claim] ([profile_id] INTEGER NOT NULL, [list_type] INTEGER NOT NULL, [key] INTEGER NOT NULL, [position] BLOB NOT NULL, [claimant] INTEGER NOT NULL, PRIMARY KEY ([profile_id], [list_type], [key], [position])) WITHOUT ROWID;
/**/
CREATE TABLE [conversation_reset] ([profile_id] INTEGER NOT NULL, [list_type] INTEGER NOT NULL, [key] INTEGER NOT NULL, [position] BLOB NOT NULL, PRIMARY KEY ([profile_id], [list_type], [key], [position])) WITHOUT ROWID;
/**/
-- Per list: the Message-ID that holds each key.
CREATE TABLE [conversation_owner] ([profile_id] INTEGER NOT NULL, [list_type] INTEGER NOT NULL, [key] INTEGER NOT NULL, [owner] INTEGER NOT NULL, PRIMARY KEY ([profile_id], [list_type], [key])) WITHOUT ROWID;
/**/
CREATE INDEX [conversation_owner_idx] ON [conversation_owner] ([profile_id], [list_type], [owner]);
/**/
-- The lists: the message that stands for each conversation, with the flags the grouped counts test.
CREATE TABLE [conversation_list] ([id] INTEGER NOT NULL, [list_type] INTEGER NOT NULL, [profile_id] INTEGER NOT NULL, [key] INTEGER NOT NULL, [custom_folder_id] integer, [is_deleted] BOOLEAN, [is_spam] BOOLEAN, [is_completely_removed] BOOLEAN, [is_read] BOOLEAN, PRIMARY KEY ([id], [list_type])) WITHOUT ROWID;
/**/
CREATE UNIQUE INDEX [conversation_list_key_idx] ON [conversation_list] ([profile_id], [list_type], [key]);
/**/
-- The "<...>" parts of each References text in ASCII lower case, for finding the messages that name one.
CREATE TABLE [conversation_part] ([profile_id] INTEGER NOT NULL, [part] TEXT NOT NULL, [email_id] INTEGER NOT NULL, PRIMARY KEY ([profile_id], [part], [email_id])) WITHOUT ROWID;
/**/
CREATE INDEX [conversation_part_email_idx] ON [conversation_part] ([email_id]);
/**/
-- Each list's rows counted by their flags, so that a grouped count adds a few rows.
CREATE TABLE [conversation_count] ([profile_id] integer, [list_type] integer, [custom_folder_id] integer, [is_deleted] BOOLEAN, [is_spam] BOOLEAN, [is_completely_removed] BOOLEAN, [is_read] BOOLEAN, [n] integer NOT NULL);
/**/
CREATE INDEX [conversation_count_idx] ON [conversation_count] ([profile_id], [list_type], [is_deleted], [is_spam], [is_completely_removed], [custom_folder_id], [is_read]);
/**/
CREATE TRIGGER [conversation_count_insert] AFTER INSERT ON [conversation_list] BEGIN
INSERT INTO conversation_count(profile_id, list_type, custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read, n) SELECT new.profile_id, new.list_type, new.custom_folder_id, new.is_deleted, new.is_spam, new.is_completely_removed, new.is_read, 0 WHERE NOT EXISTS (SELECT 1 FROM conversation_count WHERE profile_id IS new.profile_id AND list_type IS new.list_type AND custom_folder_id IS new.custom_folder_id AND is_deleted IS new.is_deleted AND is_spam IS new.is_spam AND is_completely_removed IS new.is_completely_removed AND is_read IS new.is_read);
UPDATE conversation_count SET n = n + 1 WHERE profile_id IS new.profile_id AND list_type IS new.list_type AND custom_folder_id IS new.custom_folder_id AND is_deleted IS new.is_deleted AND is_spam IS new.is_spam AND is_completely_removed IS new.is_completely_removed AND is_read IS new.is_read;
END;
/**/
CREATE TRIGGER [conversation_count_delete] AFTER DELETE ON [conversation_list] BEGIN
UPDATE conversation_count SET n = n - 1 WHERE profile_id IS old.profile_id AND list_type IS old.list_type AND custom_folder_id IS old.custom_folder_id AND is_deleted IS old.is_deleted AND is_spam IS old.is_spam AND is_completely_removed IS old.is_completely_removed AND is_read IS old.is_read;
END;
/**/
CREATE TRIGGER [conversation_count_update] AFTER UPDATE OF [profile_id], [list_type], [custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], [is_read] ON [conversation_list] BEGIN
UPDATE conversation_count SET n = n - 1 WHERE profile_id IS old.profile_id AND list_type IS old.list_type AND custom_folder_id IS old.custom_folder_id AND is_deleted IS old.is_deleted AND is_spam IS old.is_spam AND is_completely_removed IS old.is_completely_removed AND is_read IS old.is_read;
INSERT INTO conversation_count(profile_id, list_type, custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read, n) SELECT new.profile_id, new.list_type, new.custom_folder_id, new.is_deleted, new.is_spam, new.is_completely_removed, new.is_read, 0 WHERE NOT EXISTS (SELECT 1 FROM conversation_count WHERE profile_id IS new.profile_id AND list_type IS new.list_type AND custom_folder_id IS new.custom_folder_id AND is_deleted IS new.is_deleted AND is_spam IS new.is_spam AND is_completely_removed IS new.is_completely_removed AND is_read IS new.is_read);
UPDATE conversation_count SET n = n + 1 WHERE profile_id IS new.profile_id AND list_type IS new.list_type AND custom_folder_id IS new.custom_folder_id AND is_deleted IS new.is_deleted AND is_spam IS new.is_spam AND is_completely_removed IS new.is_completely_removed AND is_read IS new.is_read;
END;
/**/
-- The flags follow in the statement that changes them.
CREATE TRIGGER [conversation_flags] AFTER UPDATE OF [custom_folder_id], [is_deleted], [is_spam], [is_completely_removed], [is_read] ON [email] WHEN old.custom_folder_id IS NOT new.custom_folder_id OR old.is_deleted IS NOT new.is_deleted OR old.is_spam IS NOT new.is_spam OR old.is_completely_removed IS NOT new.is_completely_removed OR old.is_read IS NOT new.is_read BEGIN
UPDATE conversation_list SET custom_folder_id = new.custom_folder_id, is_deleted = new.is_deleted, is_spam = new.is_spam, is_completely_removed = new.is_completely_removed, is_read = new.is_read WHERE id = new.id;
END;
/**/
CREATE TRIGGER [conversation_pending_insert] AFTER INSERT ON [email] WHEN new.hdr_message_id IS NOT NULL OR new.hdr_references IS NOT NULL BEGIN
INSERT OR IGNORE INTO conversation_pending(email_id) VALUES (new.id);
END;
/**/
CREATE TRIGGER [conversation_pending_delete] AFTER DELETE ON [email] WHEN old.hdr_message_id IS NOT NULL OR old.hdr_references IS NOT NULL BEGIN
INSERT OR IGNORE INTO conversation_pending(email_id) VALUES (old.id);
END;
/**/
CREATE TRIGGER [conversation_pending_update] AFTER UPDATE OF [id], [profile_id], [type], [sending_date], [hdr_message_id], [hdr_references] ON [email] WHEN (old.hdr_message_id IS NOT NULL OR new.hdr_message_id IS NOT NULL OR old.hdr_references IS NOT NULL OR new.hdr_references IS NOT NULL) AND (old.id IS NOT new.id OR old.profile_id IS NOT new.profile_id OR old.type IS NOT new.type OR old.sending_date IS NOT new.sending_date OR old.hdr_message_id IS NOT new.hdr_message_id OR old.hdr_references IS NOT new.hdr_references) BEGIN
INSERT OR IGNORE INTO conversation_pending(email_id) VALUES (old.id);
INSERT OR IGNORE INTO conversation_pending(email_id) VALUES (new.id);
END;
/**/
-- The messages stored before: the lists are built from them at the first follow.
INSERT INTO [conversation_pending] ([email_id]) SELECT [id] FROM [email] WHERE [hdr_message_id] IS NOT NULL OR [hdr_references] IS NOT NULL;
