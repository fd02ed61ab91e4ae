-- Server copies the user asked to delete (an emptied Trash with "Remove from server when deleted
-- from Trash"), kept until their account's server has been asked: a quit or a crash skips none.
CREATE TABLE [server_deletion_pending] ([uuid_id] INTEGER PRIMARY KEY REFERENCES [uuid]([id]) ON DELETE CASCADE)
