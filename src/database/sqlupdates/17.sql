ALTER TABLE [email] ADD COLUMN key varchar(64);
