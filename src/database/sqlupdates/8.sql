CREATE TABLE [signatures] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [name] [VARCHAR(200)], [html] [TEXT]);
/**/
ALTER TABLE [profile] RENAME TO [old_profile];
/**/
CREATE TABLE [profile] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_name] [VARCHAR(100)] NOT NULL,
 [first_name] [VARCHAR(50)], [last_name] [VARCHAR(50)], [email] [VARCHAR(100)] NOT NULL,
 [is_brevant_mail] BOOLEAN NOT NULL DEFAULT false, [is_active_profile] BOOLEAN NOT NULL DEFAULT true,
 [signature_id_new_messages] integer DEFAULT 0, [signature_id_replies_forwards] integer DEFAULT 0,
 CONSTRAINT [u_email] UNIQUE ([email]));
/**/
INSERT INTO [profile] (id, profile_name, first_name, last_name, email, is_brevant_mail, is_active_profile)
 SELECT id, profile_name, first_name, last_name, email, is_brevant_mail, is_active_profile FROM [old_profile];
/**/
DROP TABLE [old_profile];
/**/
DROP TABLE [signature_images];
/**/
CREATE TABLE [signature_images] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [signature_id] integer NOT NULL CONSTRAINT [fk_signatures_images] REFERENCES [signatures]([id]) ON DELETE CASCADE, [relative_file_path] [varchar(255)] NOT NULL, [name] [VARCHAR(1000)]);
