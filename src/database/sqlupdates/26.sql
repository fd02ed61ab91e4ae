DROP TRIGGER IF EXISTS email_search_insert
/**/
DROP TRIGGER IF EXISTS email_search_before_update
/**/
DROP TRIGGER IF EXISTS email_search_update
/**/
DROP TRIGGER IF EXISTS email_search_delete
/**/
DROP TABLE IF EXISTS email_search_fill
/**/
DROP VIEW IF EXISTS email_search_source
/**/
CREATE TABLE IF NOT EXISTS email_search_scan(id INTEGER PRIMARY KEY, too_large BOOLEAN NOT NULL DEFAULT 0)
/**/
CREATE TABLE IF NOT EXISTS email_search_old(id INTEGER PRIMARY KEY, from_address, subject, email_text)
/**/
CREATE VIEW email_search_source AS SELECT id AS rowid, search_terms(from_address, subject, email_text) AS terms FROM email WHERE id NOT IN (SELECT id FROM email_search_scan) AND id NOT IN (SELECT id FROM email_search_old) UNION ALL SELECT id, search_terms(from_address, subject, email_text) FROM email_search_old
/**/
CREATE VIRTUAL TABLE IF NOT EXISTS email_search USING fts4(content="email_search_source", terms)
/**/
INSERT OR IGNORE INTO email_search_scan(id) SELECT id FROM email WHERE id NOT IN (SELECT docid FROM email_search_docsize)
/**/
CREATE TRIGGER email_search_on_insert AFTER INSERT ON email BEGIN INSERT OR REPLACE INTO email_search_scan(id) VALUES (new.id); END
/**/
CREATE TRIGGER email_search_on_update AFTER UPDATE OF id, from_address, subject, email_text ON email BEGIN INSERT OR IGNORE INTO email_search_old(id, from_address, subject, email_text) SELECT old.id, old.from_address, old.subject, old.email_text WHERE EXISTS (SELECT 1 FROM email_search_docsize WHERE docid = old.id); DELETE FROM email_search_scan WHERE id = old.id; INSERT OR REPLACE INTO email_search_scan(id) VALUES (new.id); END
/**/
CREATE TRIGGER email_search_on_delete AFTER DELETE ON email BEGIN INSERT OR IGNORE INTO email_search_old(id, from_address, subject, email_text) SELECT old.id, old.from_address, old.subject, old.email_text WHERE EXISTS (SELECT 1 FROM email_search_docsize WHERE docid = old.id); DELETE FROM email_search_scan WHERE id = old.id; END
/**/
DROP TRIGGER IF EXISTS address_search_insert
/**/
DROP TRIGGER IF EXISTS address_search_before_update
/**/
DROP TRIGGER IF EXISTS address_search_update
/**/
DROP TRIGGER IF EXISTS address_search_delete
/**/
DROP TABLE IF EXISTS address_search_fill
/**/
DROP VIEW IF EXISTS address_search_source
/**/
CREATE TABLE IF NOT EXISTS address_search_scan(id INTEGER PRIMARY KEY, too_large BOOLEAN NOT NULL DEFAULT 0)
/**/
CREATE TABLE IF NOT EXISTS address_search_old(id INTEGER PRIMARY KEY, address)
/**/
CREATE VIEW address_search_source AS SELECT id AS rowid, search_terms(address) AS terms FROM address WHERE id NOT IN (SELECT id FROM address_search_scan) AND id NOT IN (SELECT id FROM address_search_old) UNION ALL SELECT id, search_terms(address) FROM address_search_old
/**/
CREATE VIRTUAL TABLE IF NOT EXISTS address_search USING fts4(content="address_search_source", terms)
/**/
INSERT OR IGNORE INTO address_search_scan(id) SELECT id FROM address WHERE id NOT IN (SELECT docid FROM address_search_docsize)
/**/
CREATE TRIGGER address_search_on_insert AFTER INSERT ON address BEGIN INSERT OR REPLACE INTO address_search_scan(id) VALUES (new.id); END
/**/
CREATE TRIGGER address_search_on_update AFTER UPDATE OF id, address ON address BEGIN INSERT OR IGNORE INTO address_search_old(id, address) SELECT old.id, old.address WHERE EXISTS (SELECT 1 FROM address_search_docsize WHERE docid = old.id); DELETE FROM address_search_scan WHERE id = old.id; INSERT OR REPLACE INTO address_search_scan(id) VALUES (new.id); END
/**/
CREATE TRIGGER address_search_on_delete AFTER DELETE ON address BEGIN INSERT OR IGNORE INTO address_search_old(id, address) SELECT old.id, old.address WHERE EXISTS (SELECT 1 FROM address_search_docsize WHERE docid = old.id); DELETE FROM address_search_scan WHERE id = old.id; END
