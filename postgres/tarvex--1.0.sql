\echo Use "CREATE EXTENSION tarvex" to load this file. \quit

-- With a constant text, a table's whole row becomes the columns it reads.
CREATE FUNCTION tarvex.support(internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'tarvex_support'
  LANGUAGE C STRICT;

-- Each depends on its text and the row alone, and keeps its parsed text per
-- call site for the query; NULL text or record gives NULL.
CREATE FUNCTION tarvex.match(text, record) RETURNS boolean
  AS 'MODULE_PATHNAME', 'tarvex_match'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE SUPPORT tarvex.support;

CREATE FUNCTION tarvex.eval(text, record) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tarvex_eval'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE SUPPORT tarvex.support;

CREATE FUNCTION tarvex.check(text) RETURNS text
  AS 'MODULE_PATHNAME', 'tarvex_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
