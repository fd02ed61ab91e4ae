ALTER TABLE [email] RENAME TO [old_email];
/**/
CREATE TABLE [email] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,
 [profile_id] integer NOT NULL CONSTRAINT [fk_profile_email] REFERENCES [profile]([id]) ON DELETE CASCADE,
 [custom_folder_id] integer CONSTRAINT [fk_custom_folder_email] REFERENCES [custom_folder]([id]) ON DELETE SET NULL,
 [from_address] [varchar(100)], [subject] [varchar(100)], [email_text] TEXT, [email_html] TEXT,
 [sending_date] DATETIME, [received_date] DATETIME, [is_read] BOOLEAN DEFAULT 0, [is_deleted] BOOLEAN DEFAULT 0,
 [is_marked] BOOLEAN DEFAULT 0, [is_spam] BOOLEAN DEFAULT 0, [is_locked] BOOLEAN DEFAULT 0,
 [is_completely_removed] BOOLEAN NOT NULL DEFAULT 0, [type] integer NOT NULL);
/**/
INSERT INTO [email] (id, profile_id, custom_folder_id, from_address, subject, email_text, email_html, sending_date,
 received_date, is_read, is_deleted, is_marked, is_spam, is_locked, type)SELECT *FROM [old_email];
/**/
DROP TABLE [old_email];
