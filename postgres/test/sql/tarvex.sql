CREATE EXTENSION tarvex;

-- What a statement gives, or its error's SQLSTATE, message and hint.
CREATE FUNCTION outcome(query text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  result text;
  state text;
  message text;
  hint text;
BEGIN
  EXECUTE query INTO result;
  RETURN coalesce(result, 'NULL');
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, hint = PG_EXCEPTION_HINT;
  RETURN state || ': ' || message || CASE WHEN hint <> '' THEN ' HINT: ' || hint ELSE '' END;
END $$;

-- Every type of the mapping; the second row is all NULL.
CREATE DOMAIN small_count AS integer CHECK (VALUE >= 0);
CREATE TABLE kinds (
  i2 smallint, i4 integer, i8 bigint, i8big bigint, r real, d double precision, n numeric,
  t text, v varchar(10), c char(5), b boolean, day date, list integer[], dom small_count, dropped text);
ALTER TABLE kinds DROP COLUMN dropped;
INSERT INTO kinds VALUES
  (2, -7, 40000, 5000000000, 1.5, 0.1, 12.345, 'é', 'ab', 'ab', true, '2026-01-02', '{1,2}', 3),
  (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

-- The kind each column gives: a filter of one variable names it.
SELECT name, outcome(format('SELECT tarvex.match(%L, k)::text FROM kinds k WHERE i2 IS NOT NULL', '@' || name))
  FROM unnest(ARRAY['i2', 'i4', 'i8', 'i8big', 'r', 'd', 'n', 't', 'v', 'c', 'b', 'day', 'list', 'dom']) name;

-- Their values as jsonb, and NULL cells as Null.
SELECT tarvex.eval('@i2 + @i4', k) AS ints, tarvex.eval('@i8big', k) AS big, tarvex.eval('@r', k) AS r,
       tarvex.eval('@d', k) AS d, tarvex.eval('@n * 2', k) AS n, tarvex.eval('LENGTH(@t)', k) AS bytes,
       tarvex.eval('@v + @c + ''|''', k) AS texts, tarvex.eval('NOT @b', k) AS b,
       tarvex.eval('@day', k) AS day, tarvex.eval('@list', k) AS list
  FROM kinds k ORDER BY i2 NULLS LAST;
SELECT tarvex.match('@b', k) IS NULL AS "match of Null", tarvex.match('@i4 > 0', k) AS "comparison of Null",
       tarvex.eval('@d + 1', k) AS "arithmetic of Null"
  FROM kinds k WHERE i2 IS NULL;
SELECT tarvex.eval('@f1 * @f2', ROW(6, 7)) AS anonymous, tarvex.eval('TRUE', ROW()) AS no_columns,
       tarvex.eval('1 / 3', ROW()) AS double, tarvex.eval('NULL', ROW()) AS null_value;
SELECT tarvex.eval('@x', r) FROM (SELECT 'NaN'::float8 AS x UNION ALL SELECT '-Infinity') r;
-- one call site over rows whose cells change kind: Integer, Double, Null
SELECT x, tarvex.eval('@x + @x', r) FROM (VALUES (1, 1::bigint), (2, 5000000000), (3, NULL), (4, -2)) r(n, x) ORDER BY n;
SELECT tarvex.match(NULL, k) IS NULL AS "NULL text" FROM kinds k LIMIT 1;

-- Errors: 22023 for the text, 22000 for a row.
SELECT query, outcome(query) FROM (VALUES
  ('SELECT tarvex.match(''(@i4 >'', k)::text FROM kinds k'),
  ('SELECT tarvex.match(''@i4 > 1 )'', k)::text FROM kinds k'),
  ('SELECT tarvex.eval(''LEFT(@t)'', k)::text FROM kinds k'),
  ('SELECT tarvex.match(''@i4 > @nothing'', k)::text FROM kinds k'),
  ('SELECT tarvex.match(''@i4 * 2'', k)::text FROM kinds k WHERE i4 IS NOT NULL'),
  ('SELECT tarvex.match(''@t'', k)::text FROM kinds k WHERE i4 IS NOT NULL'),
  ('SELECT tarvex.eval(''@i4 / 0'', k)::text FROM kinds k WHERE i4 IS NOT NULL'),
  ('SELECT tarvex.eval(''CHAR(0)'', ROW())::text')) q(query);
-- as psql shows one
SELECT o FROM kinds o WHERE tarvex.match('@i4 > 1 )', o);

-- tarvex.check: NULL when strict mode takes the text.
SELECT text, tarvex.check(text) FROM (VALUES
  ('(@qty > 10) AND (@price < 5)'), ('@qty > 10 AND @price < 5'), ('@qty >'), ('1 + 2 ) + 3'),
  ('SUBSTR(@s)'), ('(@a * 2 + @b) > 10 // a comment'), (''), ('@a = 1 && @b = 2')) t(text);

-- The precedence.
SHOW tarvex.precedence;
SELECT outcome('SELECT tarvex.match(''@i4 < 0 AND @i2 = 2'', k)::text FROM kinds k WHERE i4 IS NOT NULL');
SET tarvex.precedence = 'standard';
SELECT tarvex.check('@i4 < 0 AND @i2 = 2'), tarvex.match('@i4 < 0 AND @i2 = 2', k) FROM kinds k WHERE i4 IS NOT NULL;
SELECT tarvex.eval('1 + 2 * 3 = 7', ROW());
SET tarvex.precedence = 'other';
RESET tarvex.precedence;

-- A rule table joined to the rows; a rule that does not parse fails the query.
CREATE TABLE orders (id integer, qty integer, price numeric(8, 2), category text);
INSERT INTO orders VALUES (1, 20, 4.5, 'tools'), (2, 5, 1.0, 'food'), (3, 12, 9.99, 'tools'),
  (4, 11, 0.5, 'toys'), (5, NULL, 1, 'food');
CREATE TABLE rules (id integer, text text);
INSERT INTO rules VALUES (7, '(@qty > 10) AND (@price < 5)'), (8, 'UPPER(@category) LIKE ''TO%'''),
  (9, '(@qty > 10) AND (@price <'), (10, '@weight > 2');
SELECT o.* FROM orders o JOIN rules r ON tarvex.match(r.text, o) WHERE r.id = 7 ORDER BY o.id;
-- each pair: the text changes from row to row at one call site
SELECT r.id, array_agg(o.id ORDER BY o.id)
  FROM rules r JOIN orders o ON tarvex.match(r.text, o) WHERE r.id IN (7, 8) GROUP BY r.id ORDER BY r.id;
SELECT r.id, tarvex.check(r.text) FROM rules r ORDER BY r.id;
SELECT o.* FROM orders o JOIN rules r ON tarvex.match(r.text, o) WHERE r.id = 9;
SELECT o.* FROM orders o JOIN rules r ON tarvex.match(r.text, o) WHERE r.id = 10;
SELECT id, tarvex.eval('@price * @qty', o) FROM orders o ORDER BY id;
-- a text given as a parameter, parsed once a query
PREPARE by_rule(text) AS SELECT array_agg(id ORDER BY id) FROM orders o WHERE tarvex.match($1, o);
EXECUTE by_rule('@qty > 10');
EXECUTE by_rule('@qty > 15');
EXECUTE by_rule('@qty >');

-- With a constant text the planner passes only the columns the text reads;
-- a row that an outer join may make NULL stays whole, and NULL gives NULL.
CREATE FUNCTION calls_in_plan(query text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  line text;
BEGIN
  FOR line IN EXECUTE 'EXPLAIN (VERBOSE, COSTS OFF) ' || query LOOP
    IF line LIKE '%tarvex.%' THEN
      RETURN NEXT trim(line);
    END IF;
  END LOOP;
END $$;
SELECT calls_in_plan('SELECT tarvex.eval(''@price * @qty'', o) FROM orders o');
SELECT calls_in_plan('SELECT o.id FROM orders o JOIN rules r ON tarvex.match(''@qty > 1'', o) WHERE r.id = 7');
SELECT calls_in_plan('SELECT tarvex.eval(''@price'', o) FROM rules r LEFT JOIN orders o ON o.id = r.id');
SELECT calls_in_plan('SELECT tarvex.eval(r.text, o) FROM rules r, orders o');
SELECT r.id, tarvex.eval('@price', o) IS NULL AS "NULL" FROM rules r LEFT JOIN orders o ON o.id = r.id ORDER BY r.id;
SELECT outcome('SELECT tarvex.eval(''@ctid'', o)::text FROM orders o LIMIT 1');
-- partitions whose columns stand in another order
CREATE TABLE parted (id integer, v integer, w text) PARTITION BY RANGE (id);
CREATE TABLE parted_low PARTITION OF parted FOR VALUES FROM (0) TO (10);
CREATE TABLE parted_high (w text, v integer, id integer);
ALTER TABLE parted ATTACH PARTITION parted_high FOR VALUES FROM (10) TO (20);
INSERT INTO parted VALUES (1, 5, 'a'), (11, 7, 'b'), (12, 1, 'c');
SELECT id, tarvex.eval('@w + STR(@v)', p) FROM parted p WHERE tarvex.match('@v > 2', p) ORDER BY id;
