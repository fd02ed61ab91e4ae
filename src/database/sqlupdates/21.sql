CREATE TABLE [import_servers] ( [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [host] [VARCHAR(1000)]);
/**/
INSERT INTO import_servers(host) VALUES('pop.gmail.com')
/**/
INSERT INTO import_servers(host) VALUES('pop.mail.yahoo.com')
/**/
INSERT INTO import_servers(host) VALUES('outlook.office365.com')
/**/
INSERT INTO import_servers(host) VALUES('pop.aol.com')
/**/
INSERT INTO import_servers(host) VALUES('pop.gmx.com')
