ALTER TABLE [email] RENAME TO [old_email];
/**/
CREATE TABLE [email] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,
 [profile_id] integer NOT NULL CONSTRAINT [fk_profile_email] REFERENCES [profile]([id]) ON DELETE CASCADE,
 [custom_folder_id] integer CONSTRAINT [fk_custom_folder_email] REFERENCES [custom_folder]([id]) ON DELETE SET NULL,
 [from_address] [varchar(100)], [subject] [varchar(100)], [email_text] TEXT, [email_html] TEXT,
 [sending_date] DATETIME, [received_date] DATETIME, [is_read] BOOLEAN DEFAULT false, [is_deleted] BOOLEAN DEFAULT false,
 [is_marked] BOOLEAN DEFAULT false, [is_spam] BOOLEAN DEFAULT false, [is_locked] BOOLEAN DEFAULT false,
 [type] integer NOT NULL);
/**/
INSERT INTO [email] SELECT * FROM [old_email];
/**/
DROP TABLE [old_email];
