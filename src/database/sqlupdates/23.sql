ALTER TABLE [email] ADD COLUMN is_remote_content_blocked BOOLEAN DEFAULT 0;
/**/
ALTER TABLE [app_settings] ADD COLUMN is_remote_content_allowed BOOLEAN DEFAULT 0;
