-- Accounts whose removal was asked and has not ended: one cut off (a quit, a kill) is finished by
-- the next start. The row goes with the account's own.
CREATE TABLE [profile_removal] ([profile_id] INTEGER PRIMARY KEY REFERENCES [profile]([id]) ON DELETE CASCADE)
