ALTER TABLE [profile] ADD COLUMN type integer DEFAULT 0;
