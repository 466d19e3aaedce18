/*
 * tarvex inside PostgreSQL: tarvex.match, tarvex.eval and tarvex.check.
 *
 * Each call site keeps its parsed text in fn_extra for the query, with the
 * record type's columns resolved to attribute numbers once; a row then costs
 * one evaluation with its cells bound. The evaluator is C++ behind bridge.h:
 * it never raises into the server, and this file raises only between calls
 * into it. The evaluator is freed by a reset callback on fn_mcxt, so an
 * error that aborts the query frees it too.
 */
#include "postgres.h"

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/pathnodes.h"
#include "nodes/supportnodes.h"
#include "parser/parsetree.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/jsonb.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

#include "bridge.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(tarvex_match);
PG_FUNCTION_INFO_V1(tarvex_eval);
PG_FUNCTION_INFO_V1(tarvex_check);
PG_FUNCTION_INFO_V1(tarvex_support);

void _PG_init(void);

static int tarvex_precedence = tvpTwoLevel;

static const struct config_enum_entry precedence_options[] = {
	{"two-level", tvpTwoLevel, false},
	{"standard", tvpStandard, false},
	{NULL, 0, false}
};

void
_PG_init(void)
{
	DefineCustomEnumVariable("tarvex.precedence",
							 "The precedence tarvex texts are read with.",
							 "two-level: + and - bind loosest, every other operator equally; "
							 "standard: the usual levels of SQL.",
							 &tarvex_precedence, tvpTwoLevel, precedence_options,
							 PGC_USERSET, 0, NULL, NULL, NULL);
	MarkGUCPrefixReserved("tarvex");
}

/* How a column's cells become values. */
typedef enum ColumnKind
{
	ckInt2, ckInt4, ckInt8, ckFloat4, ckFloat8, ckNumeric, ckBoolean, ckText, ckBpchar, ckOther
} ColumnKind;

typedef struct Column
{
	AttrNumber	Attnum;
	ColumnKind	Kind;
	FmgrInfo	Output;			/* ckOther: the type's output function */
} Column;

/* One call site's cache, in fn_mcxt. */
typedef struct CallSite
{
	TvState    *State;			/* NULL until a text parsed */
	char	   *Text;			/* the text State holds */
	int			TextLength;
	int			Precedence;
	bool		TextStable;		/* a constant or parameter: the same text on every row */
	char	   *CheckMessage;	/* tarvex.check: NULL when the text is fine */
	bool		HaveType;		/* Columns hold the variables of TypeId/TypeMod */
	Oid			TypeId;
	int32		TypeMod;
	TupleDesc	Desc;
	int			Count;			/* variables */
	int			Capacity;		/* of Columns and Values */
	Column	   *Columns;
	TvValue    *Values;
	TvKind	   *Kinds;			/* what each column gives but for NULL */
	MemoryContext RowContext;	/* detoasted cells and output texts of one row */
	MemoryContextCallback Free;
} CallSite;

static void
free_state(void *arg)
{
	CallSite   *site = (CallSite *) arg;

	tv_free(site->State);
	site->State = NULL;
}

static CallSite *
call_site(FunctionCallInfo fcinfo)
{
	FmgrInfo   *flinfo = fcinfo->flinfo;
	CallSite   *site = (CallSite *) flinfo->fn_extra;

	if (site == NULL)
	{
		site = MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(CallSite));
		site->RowContext = AllocSetContextCreate(flinfo->fn_mcxt, "tarvex row", ALLOCSET_SMALL_SIZES);
		site->Free.func = free_state;
		site->Free.arg = site;
		MemoryContextRegisterResetCallback(flinfo->fn_mcxt, &site->Free);
		site->TextStable = get_fn_expr_arg_stable(flinfo, 0);
		flinfo->fn_extra = site;
	}
	return site;
}

/*
 * A message of the evaluator in the database's encoding: the text it quotes
 * may be cut inside a character, and such bytes are written as \xNN.
 */
static char *
server_text(const char *message)
{
	StringInfoData out;
	int			encoding = GetDatabaseEncoding();
	int			length = (int) strlen(message);
	int			at = 0;

	initStringInfo(&out);
	while (at < length)
	{
		int			step = pg_encoding_verifymbchar(encoding, message + at, length - at);

		if (step > 0)
		{
			appendBinaryStringInfo(&out, message + at, step);
			at += step;
		}
		else
			appendStringInfo(&out, "\\x%02X", (unsigned char) message[at++]);
	}
	return out.data;
}

static void
raise_state_error(CallSite *site, TvStatus status)
{
	const char *hint = tv_hint(site->State);

	ereport(ERROR,
			(errcode(status == tvsParseError ? ERRCODE_INVALID_PARAMETER_VALUE : ERRCODE_DATA_EXCEPTION),
			 errmsg("%s", server_text(tv_message(site->State))),
			 hint ? errhint("%s", server_text(hint)) : 0));
}

/*
 * Makes site hold the text of argument 0, parsed under the current
 * precedence; a text that strict mode refuses raises 22023, or with
 * AForCheck leaves its message in CheckMessage.
 */
static void
prepare_text(FunctionCallInfo fcinfo, CallSite *site, bool AForCheck)
{
	text	   *source;
	const char *bytes;
	int			length;
	TvStatus	status;

	if (site->Text && site->TextStable && site->Precedence == tarvex_precedence)
		return;
	source = PG_GETARG_TEXT_PP(0);
	bytes = VARDATA_ANY(source);
	length = VARSIZE_ANY_EXHDR(source);
	if (site->Text && site->TextLength == length && site->Precedence == tarvex_precedence &&
		memcmp(site->Text, bytes, length) == 0)
		return;

	tv_free(site->State);
	site->State = NULL;
	if (site->Text)
		pfree(site->Text);
	site->Text = NULL;
	if (site->CheckMessage)
		pfree(site->CheckMessage);
	site->CheckMessage = NULL;
	site->HaveType = false;

	site->State = tv_create();
	if (site->State == NULL)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	status = tv_prepare(site->State, bytes, length, (TvPrecedence) tarvex_precedence);
	if (status != tvsOk)
	{
		if (!AForCheck)
			raise_state_error(site, status);
		else
		{
			const char *hint = tv_hint(site->State);
			char	   *message = server_text(tv_message(site->State));

			if (hint)
				message = psprintf("%s; %s", message, server_text(hint));
			site->CheckMessage = MemoryContextStrdup(fcinfo->flinfo->fn_mcxt, message);
		}
	}
	site->Text = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, length + 1);
	memcpy(site->Text, bytes, length);
	site->Text[length] = '\0';
	site->TextLength = length;
	site->Precedence = tarvex_precedence;
}

static ColumnKind
kind_of_type(Oid type)
{
	switch (getBaseType(type))
	{
		case INT2OID: return ckInt2;
		case INT4OID: return ckInt4;
		case INT8OID: return ckInt8;
		case FLOAT4OID: return ckFloat4;
		case FLOAT8OID: return ckFloat8;
		case NUMERICOID: return ckNumeric;
		case BOOLOID: return ckBoolean;
		case TEXTOID:
		case VARCHAROID: return ckText;
		case BPCHAROID: return ckBpchar;
		default: return ckOther;
	}
}

/* The record's columns, for the message of a variable without one. */
static char *
column_list(TupleDesc desc)
{
	StringInfoData names;
	int			i;

	initStringInfo(&names);
	for (i = 0; i < desc->natts; ++i)
	{
		Form_pg_attribute attr = TupleDescAttr(desc, i);

		if (attr->attisdropped)
			continue;
		if (names.len > 0)
			appendStringInfoString(&names, ", ");
		appendStringInfoString(&names, NameStr(attr->attname));
	}
	return names.data;
}

/* Resolves the variables to the columns of the record's type, once per type. */
static void
resolve_columns(FunctionCallInfo fcinfo, CallSite *site, HeapTupleHeader record)
{
	MemoryContext context = fcinfo->flinfo->fn_mcxt;
	Oid			type = HeapTupleHeaderGetTypeId(record);
	int32		typmod = HeapTupleHeaderGetTypMod(record);
	TupleDesc	desc;
	int			count;
	int			i;

	if (site->HaveType && site->TypeId == type && site->TypeMod == typmod)
		return;
	site->HaveType = false;
	if (site->Desc)
		FreeTupleDesc(site->Desc);
	site->Desc = NULL;

	desc = lookup_rowtype_tupdesc(type, typmod);
	{
		MemoryContext caller = MemoryContextSwitchTo(context);

		site->Desc = CreateTupleDescCopy(desc);
		MemoryContextSwitchTo(caller);
	}
	ReleaseTupleDesc(desc);
	desc = site->Desc;

	count = tv_variable_count(site->State);
	if (count > site->Capacity || site->Columns == NULL)
	{
		if (site->Columns)
			pfree(site->Columns);
		if (site->Values)
			pfree(site->Values);
		if (site->Kinds)
			pfree(site->Kinds);
		site->Capacity = Max(count, 1);
		site->Columns = MemoryContextAllocZero(context, sizeof(Column) * site->Capacity);
		site->Values = MemoryContextAllocZero(context, sizeof(TvValue) * site->Capacity);
		site->Kinds = MemoryContextAllocZero(context, sizeof(TvKind) * site->Capacity);
	}
	site->Count = count;
	for (i = 0; i < count; ++i)
	{
		size_t		length;
		const char *name = tv_variable_name(site->State, i, &length);
		Column	   *column = &site->Columns[i];
		int			a;

		column->Attnum = InvalidAttrNumber;
		for (a = 0; a < desc->natts; ++a)
		{
			Form_pg_attribute attr = TupleDescAttr(desc, a);

			if (!attr->attisdropped && strlen(NameStr(attr->attname)) == length &&
				memcmp(NameStr(attr->attname), name, length) == 0)
			{
				column->Attnum = attr->attnum;
				column->Kind = kind_of_type(attr->atttypid);
				if (column->Kind == ckOther)
				{
					Oid			output;
					bool		varlena;

					getTypeOutputInfo(attr->atttypid, &output, &varlena);
					fmgr_info_cxt(output, &column->Output, context);
				}
				break;
			}
		}
		if (column->Attnum == InvalidAttrNumber)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("No column for variable %s.", server_text(pnstrdup(name, length))),
					 errdetail("The columns are: %s.", column_list(desc))));
	}
	for (i = 0; i < count; ++i)
	{
		switch (site->Columns[i].Kind)
		{
			case ckInt2:
			case ckInt4:
			case ckInt8:
				site->Kinds[i] = tvkInteger;
				break;
			case ckFloat4:
			case ckFloat8:
			case ckNumeric:
				site->Kinds[i] = tvkDouble;
				break;
			case ckBoolean:
				site->Kinds[i] = tvkBoolean;
				break;
			default:
				site->Kinds[i] = tvkText;
				break;
		}
	}
	if (tv_declare(site->State, site->Kinds) != tvsOk)
		raise_state_error(site, tvsEvalError);
	site->TypeId = type;
	site->TypeMod = typmod;
	site->HaveType = true;
}

/* The text of a string cell, detoasted into the row context. */
static void
text_value(Datum datum, TvValue *value, bool trim_blanks)
{
	text	   *cell = DatumGetTextPP(datum);

	value->Kind = tvkText;
	value->Text = VARDATA_ANY(cell);
	value->Length = VARSIZE_ANY_EXHDR(cell);
	/* char(n) pads with blanks that its cast to text drops */
	if (trim_blanks)
		while (value->Length > 0 && value->Text[value->Length - 1] == ' ')
			--value->Length;
}

/* Fills Values from the record's cells: argument 1. */
static void
read_row(FunctionCallInfo fcinfo, CallSite *site)
{
	MemoryContext caller;
	HeapTupleHeader record;
	HeapTupleData tuple;
	int			i;

	MemoryContextReset(site->RowContext);
	caller = MemoryContextSwitchTo(site->RowContext);
	record = PG_GETARG_HEAPTUPLEHEADER(1);
	resolve_columns(fcinfo, site, record);
	tuple.t_len = HeapTupleHeaderGetDatumLength(record);
	ItemPointerSetInvalid(&tuple.t_self);
	tuple.t_tableOid = InvalidOid;
	tuple.t_data = record;

	for (i = 0; i < site->Count; ++i)
	{
		const Column *column = &site->Columns[i];
		TvValue    *value = &site->Values[i];
		bool		isnull;
		Datum		datum = heap_getattr(&tuple, column->Attnum, site->Desc, &isnull);

		if (isnull)
		{
			value->Kind = tvkNull;
			continue;
		}
		switch (column->Kind)
		{
			case ckInt2:
				value->Kind = tvkInteger;
				value->Integer = DatumGetInt16(datum);
				break;
			case ckInt4:
				value->Kind = tvkInteger;
				value->Integer = DatumGetInt32(datum);
				break;
			case ckInt8:
				{
					int64		big = DatumGetInt64(datum);

					if (big >= PG_INT32_MIN && big <= PG_INT32_MAX)
					{
						value->Kind = tvkInteger;
						value->Integer = (int32) big;
					}
					else
					{
						value->Kind = tvkDouble;
						value->Double = (double) big;
					}
				}
				break;
			case ckFloat4:
				value->Kind = tvkDouble;
				value->Double = DatumGetFloat4(datum);
				break;
			case ckFloat8:
				value->Kind = tvkDouble;
				value->Double = DatumGetFloat8(datum);
				break;
			case ckNumeric:
				value->Kind = tvkDouble;
				value->Double = DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, datum));
				break;
			case ckBoolean:
				value->Kind = tvkBoolean;
				value->Boolean = DatumGetBool(datum);
				break;
			case ckText:
			case ckBpchar:
				text_value(datum, value, column->Kind == ckBpchar);
				break;
			case ckOther:
				value->Kind = tvkText;
				value->Text = OutputFunctionCall((FmgrInfo *) &column->Output, datum);
				value->Length = strlen(value->Text);
				break;
		}
	}
	MemoryContextSwitchTo(caller);
}

/* tarvex.match(text, record): TRUE, FALSE, or NULL for a Null value. */
Datum
tarvex_match(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo);
	TvStatus	status;
	int			result = 0;

	prepare_text(fcinfo, site, false);
	read_row(fcinfo, site);
	status = tv_match(site->State, site->Values, &result);
	if (status != tvsOk)
		raise_state_error(site, status);
	if (result < 0)
		PG_RETURN_NULL();
	PG_RETURN_BOOL(result != 0);
}

/* tarvex.eval(text, record): the value as jsonb. */
Datum
tarvex_eval(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo);
	TvResult	result;
	TvStatus	status;
	JsonbValue	value;

	prepare_text(fcinfo, site, false);
	read_row(fcinfo, site);
	status = tv_eval(site->State, site->Values, &result);
	if (status != tvsOk)
		raise_state_error(site, status);
	switch (result.Kind)
	{
		case tvrNull:
			value.type = jbvNull;
			break;
		case tvrBoolean:
			value.type = jbvBool;
			value.val.boolean = result.Boolean != 0;
			break;
		case tvrNumber:
			value.type = jbvNumeric;
			value.val.numeric = DatumGetNumeric(DirectFunctionCall3(numeric_in,
																	CStringGetDatum(pnstrdup(result.Text, result.Length)),
																	ObjectIdGetDatum(InvalidOid),
																	Int32GetDatum(-1)));
			break;
		case tvrNonFinite:
		case tvrText:
			if (result.Length > JENTRY_OFFLENMASK)
				ereport(ERROR,
						(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						 errmsg("string too long to represent as jsonb string")));
			/* raises for bytes the database's encoding refuses, NUL among them */
			pg_verifymbstr(result.Text, (int) result.Length, false);
			value.type = jbvString;
			value.val.string.val = pnstrdup(result.Text, result.Length);
			value.val.string.len = (int) result.Length;
			break;
	}
	PG_RETURN_JSONB_P(JsonbValueToJsonb(&value));
}

/* tarvex.check(text): NULL when strict mode takes the text, else why not. */
Datum
tarvex_check(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo);

	prepare_text(fcinfo, site, true);
	if (site->CheckMessage == NULL)
		PG_RETURN_NULL();
	PG_RETURN_TEXT_P(cstring_to_text(site->CheckMessage));
}

/*
 * Where rtindex is in the join tree: 0 nowhere, 1 on no outer join's
 * nullable side, 2 on one.
 */
static int
place_in_joins(Node *node, Index rtindex, bool nullable)
{
	if (node == NULL)
		return 0;
	if (IsA(node, RangeTblRef))
		return ((RangeTblRef *) node)->rtindex == (int) rtindex ? (nullable ? 2 : 1) : 0;
	if (IsA(node, FromExpr))
	{
		ListCell   *item;

		foreach(item, ((FromExpr *) node)->fromlist)
		{
			int			place = place_in_joins(lfirst(item), rtindex, nullable);

			if (place)
				return place;
		}
		return 0;
	}
	if (IsA(node, JoinExpr))
	{
		JoinExpr   *join = (JoinExpr *) node;
		int			place;

		place = place_in_joins(join->larg, rtindex,
							   nullable || join->jointype == JOIN_RIGHT || join->jointype == JOIN_FULL);
		if (place)
			return place;
		return place_in_joins(join->rarg, rtindex,
							  nullable || join->jointype == JOIN_LEFT || join->jointype == JOIN_FULL ||
							  join->jointype == JOIN_ANTI);
	}
	return 0;
}

/*
 * Planner support of match and eval: with a constant text, the whole row of
 * a table (which the executor builds afresh for every row, every column
 * flattened) becomes ROW() of the columns the text reads, under their names.
 * Left as it is where that could differ: a row an outer join may make NULL
 * (whose whole row is NULL, and the function's value with it), a text that
 * does not parse or names no column of the table (its error comes at run
 * time, as without this), any other source of rows. Privileges are checked
 * on the columns the query named, the whole row, as before.
 */
Datum
tarvex_support(PG_FUNCTION_ARGS)
{
	Node	   *request = (Node *) PG_GETARG_POINTER(0);
	SupportRequestSimplify *simplify;
	FuncExpr   *call;
	Const	   *source;
	Var		   *row;
	RangeTblEntry *rte;
	TvState    *state;
	List	   *names = NIL;
	List	   *columns = NIL;
	bool		usable = true;
	ListCell   *item;
	int			i;

	if (!IsA(request, SupportRequestSimplify))
		PG_RETURN_POINTER(NULL);
	simplify = (SupportRequestSimplify *) request;
	call = simplify->fcall;
	if (simplify->root == NULL || list_length(call->args) != 2 ||
		!IsA(linitial(call->args), Const) || !IsA(lsecond(call->args), Var))
		PG_RETURN_POINTER(NULL);
	source = (Const *) linitial(call->args);
	row = (Var *) lsecond(call->args);
	if (source->constisnull || row->varattno != 0 || row->varlevelsup != 0 ||
		row->varno <= 0 || row->varno > list_length(simplify->root->parse->rtable))
		PG_RETURN_POINTER(NULL);
	rte = planner_rt_fetch(row->varno, simplify->root);
	if (rte->rtekind != RTE_RELATION ||
		place_in_joins((Node *) simplify->root->parse->jointree, row->varno, false) != 1)
		PG_RETURN_POINTER(NULL);

	state = tv_create();
	if (state == NULL)
		PG_RETURN_POINTER(NULL);
	{
		text	   *bytes = DatumGetTextPP(source->constvalue);

		if (tv_prepare(state, VARDATA_ANY(bytes), VARSIZE_ANY_EXHDR(bytes),
					   (TvPrecedence) tarvex_precedence) != tvsOk)
			usable = false;
	}
	/* the names first: the evaluator is freed before any catalog lookup can raise */
	for (i = 0; usable && i < tv_variable_count(state); ++i)
	{
		size_t		length;
		const char *name = tv_variable_name(state, i, &length);
		char	   *copy = pnstrdup(name, length);

		if (strlen(copy) != length)
			usable = false;
		names = lappend(names, makeString(copy));
	}
	tv_free(state);
	if (!usable)
		PG_RETURN_POINTER(NULL);
	foreach(item, names)
	{
		AttrNumber	attnum = get_attnum(rte->relid, strVal(lfirst(item)));
		Oid			type;
		int32		typmod;
		Oid			collation;

		if (attnum <= 0)		/* none, or a system column: not in the whole row */
			PG_RETURN_POINTER(NULL);
		get_atttypetypmodcoll(rte->relid, attnum, &type, &typmod, &collation);
		columns = lappend(columns, makeVar(row->varno, attnum, type, typmod, collation, 0));
	}

	{
		RowExpr    *cells = makeNode(RowExpr);
		FuncExpr   *simpler = (FuncExpr *) copyObject(call);

		cells->args = columns;
		cells->row_typeid = RECORDOID;
		cells->row_format = COERCE_IMPLICIT_CAST;
		cells->colnames = names;
		cells->location = -1;
		simpler->args = list_make2(source, cells);
		PG_RETURN_POINTER(simpler);
	}
}
