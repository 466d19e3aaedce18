\echo Use "CREATE EXTENSION tarvex" to load this file. \quit

-- Each depends on its text and the row alone, and keeps its parsed text per
-- call site for the query; NULL text or record gives NULL.
CREATE FUNCTION tarvex.match(text, record) RETURNS boolean
  AS 'MODULE_PATHNAME', 'tarvex_match'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tarvex.eval(text, record) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tarvex_eval'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tarvex.check(text) RETURNS text
  AS 'MODULE_PATHNAME', 'tarvex_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
