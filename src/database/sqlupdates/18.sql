ALTER TABLE [app_settings] ADD COLUMN db_migrated INTEGER NOT NULL DEFAULT 1;
/**/
ALTER TABLE [app_settings] ADD COLUMN files_migrated INTEGER NOT NULL DEFAULT 1;
