/*
 * The C face of the evaluator for the extension's C side. Every function
 * catches its own exceptions: nothing thrown crosses into the server, and the
 * server's errors (a longjmp) are raised only by the C side, between calls,
 * when no C++ frame is on the stack. Texts are bytes with their length;
 * a message stays valid until the next call on the same state.
 */
#ifndef TARVEX_POSTGRES_BRIDGE_H
#define TARVEX_POSTGRES_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TvState TvState;

typedef enum TvStatus {
  tvsOk,
  tvsParseError,  /* the text: syntax, unused text, Check(), the readings */
  tvsEvalError    /* one row */
} TvStatus;

typedef enum TvPrecedence { tvpTwoLevel, tvpStandard } TvPrecedence;

/* A cell of the row, as the C side read it. */
typedef enum TvKind { tvkNull, tvkInteger, tvkDouble, tvkBoolean, tvkText } TvKind;

typedef struct TvValue {
  TvKind Kind;
  int32_t Integer;
  double Double;
  int Boolean;
  const char *Text;
  size_t Length;
} TvValue;

/* What eval gives: a number as its decimal text (for numeric_in), a
 * non-finite Double as the text to_jsonb writes for it. */
typedef enum TvResultKind { tvrNull, tvrBoolean, tvrNumber, tvrNonFinite, tvrText } TvResultKind;

typedef struct TvResult {
  TvResultKind Kind;
  int Boolean;
  const char *Text;
  size_t Length;
} TvResult;

/* NULL when out of memory. */
TvState *tv_create(void);
void tv_free(TvState *AState);

/* Parses AText in strict mode: unused text, Check(), and under two-level
 * precedence the refusal of a text that reads otherwise under the standard
 * one (its hint then in tv_hint). */
TvStatus tv_prepare(TvState *AState, const char *AText, size_t ALength, TvPrecedence APrecedence);
int tv_variable_count(const TvState *AState);
/* The name's bytes and, in *ALength, their count. */
const char *tv_variable_name(const TvState *AState, int AIndex, size_t *ALength);

/* The kind of each variable's column, one a variable: a row whose cells
 * have these kinds is read with typed bindings (tvkText: any other kind). */
TvStatus tv_declare(TvState *AState, const TvKind *AKinds);

/* One evaluation with AValues[i] bound to variable i. tv_match gives
 * *AResult 1 (TRUE), 0 (FALSE) or -1 (Null); any other value is an error. */
TvStatus tv_match(TvState *AState, const TvValue *AValues, int *AResult);
TvStatus tv_eval(TvState *AState, const TvValue *AValues, TvResult *AResult);

const char *tv_message(const TvState *AState);
const char *tv_hint(const TvState *AState);

#ifdef __cplusplus
}
#endif

#endif
