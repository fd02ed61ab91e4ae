CREATE TABLE [spam_address] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT, [email] varchar(50) NOT NULL UNIQUE);
