DROP TABLE address_book
/**/
CREATE TABLE [address_book] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [name] varchar(100) NOT NULL, [is_collected] BOOLEAN DEFAULT false, CONSTRAINT [u_name] UNIQUE ([name]))
/**/
INSERT INTO [address_book] ( name, is_collected) VALUES ( 'Collected Addresses', 'true')
/**/
INSERT INTO [address_book] ( name) VALUES ( 'Personal Address Book')
