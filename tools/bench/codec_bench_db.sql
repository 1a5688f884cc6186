-- The database file of the codec benchmark: two tables of rows made from
-- arithmetic on the row number (the same file on every run) and two
-- indexes, some 5 MB of pages full of small repeated structures.
PRAGMA page_size = 4096;
CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT, email TEXT, city TEXT,
                      balance REAL, created TEXT);
CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, item TEXT,
                    quantity INTEGER, price REAL, status TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24000)
INSERT INTO customer
SELECT i, 'customer' || (i * 7919 % 5003), 'user' || (i * 104729 % 99991) || '@example.org',
       CASE i % 7 WHEN 0 THEN 'Oslo' WHEN 1 THEN 'Bergen' WHEN 2 THEN 'Trondheim'
         WHEN 3 THEN 'Stavanger' WHEN 4 THEN 'Tromsø' WHEN 5 THEN 'Bodø' ELSE 'Ålesund' END,
       (i * 48271 % 1000003) / 100.0, date('2020-01-01', '+' || (i * 31 % 1500) || ' days')
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48000)
INSERT INTO orders
SELECT i, 1 + i * 16807 % 24000, 'item-' || (i * 69621 % 997), 1 + i % 12,
       (i * 40692 % 100003) / 100.0,
       CASE i % 5 WHEN 0 THEN 'new' WHEN 1 THEN 'paid' WHEN 2 THEN 'shipped'
         WHEN 3 THEN 'delivered' ELSE 'returned' END
FROM n;
CREATE INDEX customer_city ON customer(city, balance);
CREATE INDEX orders_customer ON orders(customer, status);
