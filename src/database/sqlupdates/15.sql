ALTER TABLE [uuid] ADD COLUMN mime_file varchar(100);
