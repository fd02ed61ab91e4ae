CREATE TABLE [address_book] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [name] varchar(100) NOT NULL, [is_collected] BOOLEAN DEFAULT false);
/**/
DROP TABLE contact;
/**/
CREATE TABLE [contact] ( [id] integer NOT NULL PRIMARY KEY AUTOINCREMENT,
 [address_book_id] integer CONSTRAINT [fk_address_book_contact] REFERENCES [address_book]([id]) ON DELETE CASCADE,
 [full_name] varchar(100), [company] varchar(100), [job_title] varchar(100), [email1] varchar(50) NOT NULL,
 [email2] varchar(50), [email3] varchar(50), [display_as] varchar(100), [phone_number_business] varchar(20),
 [phone_number_mobile] varchar(20), [phone_number_home] varchar(20), [phone_number_other] varchar(20),
 [address] varchar(255), [notes] TEXT, CONSTRAINT [u_address_book_id_email1] UNIQUE ([address_book_id], [email1]));
/**/
DROP TABLE recipient;
/**/
INSERT INTO [address_book] ( name, is_collected) VALUES ( 'Collected Addresses book', 'true')
/**/
INSERT INTO [address_book] ( name) VALUES ( 'Personal Address Book')
