ALTER TABLE [email] RENAME TO [old_email];
/**/
CREATE TABLE [email] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,
 [profile_id] integer NOT NULL CONSTRAINT [fk_profile_email] REFERENCES [profile]([id]) ON DELETE CASCADE,
 [custom_folder_id] integer CONSTRAINT [fk_custom_folder_email] REFERENCES [custom_folder]([id]) ON DELETE SET NULL,
 [from_address] [varchar(100)], [subject] [varchar(100)], [email_text] TEXT, [email_html] TEXT,
 [sending_date] DATETIME, [received_date] DATETIME, [is_read] BOOLEAN NOT NULL DEFAULT 0,
 [is_deleted] BOOLEAN NOT NULL DEFAULT 0, [is_marked] BOOLEAN NOT NULL DEFAULT 0, [is_spam] BOOLEAN NOT NULL DEFAULT 0,
 [is_locked] BOOLEAN NOT NULL DEFAULT 0, [is_completely_removed] BOOLEAN NOT NULL DEFAULT 0, [type] integer NOT NULL);
/**/
INSERT INTO [email] SELECT * FROM [old_email];
/**/
DROP TABLE [old_email];
/**/
ALTER TABLE [address_book] RENAME TO [old_address_book];
/**/
UPDATE old_address_book SET is_collected = 1 WHERE is_collected = 'true'
/**/
UPDATE old_address_book SET is_collected = 0 WHERE is_collected = 'false'
/**/
CREATE TABLE [address_book] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [name] varchar(100) NOT NULL, [is_collected] BOOLEAN NOT NULL DEFAULT 0, CONSTRAINT [u_name] UNIQUE ([name]));
/**/
INSERT INTO [address_book] SELECT * FROM [old_address_book];
/**/
DROP TABLE [old_address_book];
