-- Filters in parallel workers give the rows one backend gives.
CREATE TABLE big AS
  SELECT g AS id, (g % 17)::float8 AS a, (g % 5)::integer AS b,
         CASE WHEN g % 3 = 0 THEN ' ab' || g ELSE 'x' || g END AS s
  FROM generate_series(1, 20000) g;
ALTER TABLE big SET (parallel_workers = 4);
ANALYZE big;
CREATE TABLE serial AS
  SELECT 'F1' AS filter, id FROM big o WHERE tarvex.match('(@a * 2 + @b) > 10', o)
  UNION ALL SELECT 'F3', id FROM big o WHERE tarvex.match('UPPER(TRIM(@s)) LIKE ''AB%''', o);
SELECT filter, count(*) FROM serial GROUP BY filter ORDER BY filter;

SET force_parallel_mode = on;
SET max_parallel_workers_per_gather = 4;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
EXPLAIN (COSTS OFF) SELECT id FROM big o WHERE tarvex.match('(@a * 2 + @b) > 10', o);
-- the workers that ran it
CREATE FUNCTION launched(query text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  plan json;
BEGIN
  EXECUTE 'EXPLAIN (ANALYZE, FORMAT JSON) ' || query INTO plan;
  RETURN plan -> 0 -> 'Plan' ->> 'Workers Launched';
END $$;
SELECT launched('SELECT id FROM big o WHERE tarvex.match(''(@a * 2 + @b) > 10'', o)');
CREATE TABLE parallel AS
  SELECT 'F1' AS filter, id FROM big o WHERE tarvex.match('(@a * 2 + @b) > 10', o)
  UNION ALL SELECT 'F3', id FROM big o WHERE tarvex.match('UPPER(TRIM(@s)) LIKE ''AB%''', o);
-- no row on one side only
SELECT count(*) AS differ FROM serial s FULL JOIN parallel p USING (filter, id) WHERE s.id IS NULL OR p.id IS NULL;
SELECT sum((tarvex.eval('@a * @b', o))::text::float8) AS total FROM big o;

-- the workers alone read texts with the leader's precedence
SET parallel_leader_participation = off;
SET tarvex.precedence = 'standard';
SELECT count(*) FROM big o WHERE tarvex.match('@a * 2 + @b > 10 AND @id > 100', o);
RESET tarvex.precedence;

-- an error in a worker reaches the client with its SQLSTATE
\set VERBOSITY sqlstate
SELECT count(*) FROM big o WHERE tarvex.match('@a * 2', o);
\set VERBOSITY default
SELECT count(*) FROM big o WHERE tarvex.match('@id > 19990 AND @a > 100', o);
-- the same value on every row, whichever worker meets it first
SELECT count(*) FROM big o WHERE tarvex.match('@a * 0 + 2', o);
