ALTER TABLE [profile] ADD COLUMN signature TEXT;
/**/
ALTER TABLE [profile] ADD COLUMN is_active_signature BOOLEAN NOT NULL DEFAULT true;
/**/
CREATE TABLE [signature_images] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [profile_id] integer NOT NULL CONSTRAINT [fk_profile_image] REFERENCES [profile]([id]) ON DELETE CASCADE, [relative_file_path] [varchar(255)] NOT NULL, [name] [VARCHAR(1000)]);
