-- A removal that sets the search index aside while it is built anew: the messages it is taking out
-- (neither index lists them), kept until it ends, so that one cut off is finished at the next start.
CREATE TABLE [search_removal] ([id] INTEGER PRIMARY KEY);
/**/
-- Per search index built anew: the rows of its table up to [listed_to] are listed for it; the rest
-- are listed in steps, and searches read every message until none is left.
CREATE TABLE [search_listing] ([index_name] TEXT PRIMARY KEY, [listed_to] INTEGER NOT NULL)
