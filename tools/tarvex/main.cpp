// tarvex: evaluate an expression at the command line.
#include <iostream>

#include <tarvex/tarvex.h>

#include "interactive.h"
#include "messages.h"
#include "options.h"
#include "session.h"
#include "terminal.h"

namespace {

// The text --help prints. The assertion below guards only the operators, so options and functions
// have to be kept in step by hand. The advice to write (@a * 2 + @b) > 10 follows from the
// two-level rule: without brackets + binds loosest, and the text would read (@a * 2) + (@b > 10).
constexpr const char* Usage =
    "Usage: tarvex [OPTIONS] [EXPRESSION]\n"
    "Evaluates EXPRESSION and prints its result. Without an EXPRESSION, reads\n"
    "expressions interactively from a terminal, or one a line from a pipe.\n"
    "\n"
    "Options:\n"
    "  -v, --var NAME=VALUE   value of @NAME (repeatable); VALUE is int:N, double:X,\n"
    "                         cur:X, str:TEXT, bool:true|false, null: or empty:;\n"
    "                         without a prefix null/true/false, a number or a text\n"
    "      --no-handler       evaluate without a variable handler\n"
    "      --kind             print the result's kind code before it (5 3, 11 TRUE)\n"
    "      --trace            print 'get NAME' on stderr for every variable asked\n"
    "      --tree             print the parsed tree instead of evaluating\n"
    "      --tokens           print the tokens (kind TAB text) instead of evaluating\n"
    "      --save FILE        save the parsed tree to FILE, then evaluate\n"
    "      --load FILE        load the tree from FILE instead of parsing\n"
    "      --no-eval          with --save: do not evaluate\n"
    "      --check            parse and check without evaluating; print ok\n"
    "      --brackets         print the expression with its operands bracketed\n"
    "      --precedence P     how operators bind: two-level (default) or standard\n"
    "      --lenient          ignore text after the expression, and only note a text\n"
    "                         that the standard precedence reads otherwise\n"
    "                         (default: both are errors)\n"
    "      --decimal-separator C  the decimal separator of numbers in texts\n"
    "\n"
    "Records: tarvex --in FILE [--where EXPR] [--select NAME=EXPR]... [OPTIONS]\n"
    "      --in FILE          read records from FILE (- for standard input): CSV or\n"
    "                         TSV with a header line, or JSON lines; @name reads a field\n"
    "      --format F         csv, tsv or jsonl, when FILE's extension does not tell\n"
    "      --where EXPR       write the records for which EXPR is TRUE\n"
    "      --select NAME=EXPR write the column NAME computed by EXPR (repeatable);\n"
    "                         --select NAME copies column NAME as it was read\n"
    "      --keep             with --select: the input columns first\n"
    "      --count            write only the number of records\n"
    "      --types NAME=KIND,...  read NAME as int, double, cur, str or bool\n"
    "      --empty M          an empty field: null (default) or text (the empty String)\n"
    "      --on-error M       a failing record: stop (default), skip, or null\n"
    "      --threads N        worker threads (default: one a core)\n"
    "      --out FILE         write FILE (replaced once complete), not standard output\n"
    "      --out-format F     csv, tsv or jsonl (default: from --out, or the input's)\n"
    "      --delimiter C      CSV fields separated by C (; or |), in and out\n"
    "      --no-header        the first line is a record; columns are c1, c2, ...\n"
    "      --comment C        skip the lines that begin with C\n"
    "      --group-by K,...   one record per distinct key, in first-seen order\n"
    "      --agg NAME=FN[:EXPR]  count, sum, min, max or mean of EXPR (repeatable)\n"
    "                         FILE may be compressed: .gz (zlib), .zst (zstd)\n"
    "      --no-progress      no progress bar on a terminal\n"
    "  -                      evaluate each line of standard input\n"
    "  --                     what follows is the EXPRESSION, even if it starts with -\n"
    "      --help, --version\n"
    "\n"
    "Exit status: 0 success, 1 the expression failed, 2 usage error.\n"
    "\n"
    "Language (keywords in any letter case):\n"
    "  operands   12  1.5  $FF  'text'  \"text\"  NULL  TRUE  FALSE  @name  @\"any name\"  (expr)\n"
    "  operators  * /  + -  = <> < > <= >= => =<  == !=  LIKE  IN (a, b)  BETWEEN x AND y\n"
    "             IS NULL  IS NOT NULL  NOT LIKE  NOT IN  NOT BETWEEN  NOT  AND  XOR  OR\n"
    "  two-level  the default: + - bind loosest, all others alike, left to right, so\n"
    "             @a = 1 AND @b = 2 reads ((@a = 1) AND @b) = 2; a text that the standard\n"
    "             precedence reads otherwise is refused: write (@a = 1) AND (@b = 2),\n"
    "             (@a * 2 + @b) > 10\n"
    "  standard   (--precedence standard) tightest first: signs; * /; + -; comparisons,\n"
    "             LIKE, IN, BETWEEN, IS; NOT; AND; XOR; OR\n"
    "  LIKE       % any run, _ one character, [a-c] [^a-c] [xy] one of a group\n"
    "  signs      -@a is 0 - @a; -2 is a number\n"
    "  comments   // to end of line   /* ... */   { ... }  (after the last operand)\n"
    "Functions:\n"
    "  TRIM(s) LTRIM(s) RTRIM(s) LENGTH(s) UPPER(s) UCASE(s) LOWER(s) LCASE(s)\n"
    "  CHAR(n) CHARINDEX(find, s) LEFT(s, n) RIGHT(s, n) SPACE(n) STRING(a, ...)\n"
    "  SUBSTR(s, start[, len]) SUBSTRING(s, start[, len]) LOCATE(s, find[, start])\n"
    "  INSERTSTR(pos, s, add) STUFF(s, start, count, add) REPEAT(s, n) REPLICATE(s, n)\n"
    "  STR(x[, len[, decimals]]) INTTOHEX(n) HEXTOINT(s) SIGN(x) ROUND(x, d) TRUNCATE(x, d)\n"
    "  COALESCE(a, ...) IIF(c, a, b) ABS(x) MOD(a, b) POWER(a, b)\n";
// The operators lines above name every operator of the table.
static_assert(Ev::OperatorCount == Ev::opBETWEEN + 1, "a new operator needs its words in the help");

// Turns the arguments into one mode of work and returns the exit status. The order of the tests is
// the order of precedence between modes: help, version, records, a loaded tree, then the
// expression or its absence. Only option and variable parsing lies inside the try, so a UsageError
// is turned into a message and status 2 there and nowhere later.
int Run(const std::vector<std::string>& AArgs) {
  Tool::TToolOptions options;
  Tool::TVariables variables;
  try {
    options = Tool::ParseOptions(AArgs);
    // Help and version leave before the separator is set and the assignments are parsed, so a bad
    // value for a variable does not keep the help from showing. With both options given, help
    // wins.
    if (options.Help) {
      std::cout << Usage;
      return 0;
    }
    if (options.Version) {
      std::cout << "tarvex " TARVEX_VERSION "\n";
      return 0;
    }
    // files are read and written with "." whatever the locale, so that they travel between machines
    if (options.DecimalSeparator) Ev::SetDecimalSeparator(*options.DecimalSeparator);
    else if (!options.Records.In.empty()) Ev::SetDecimalSeparator('.');
    // Runs after the separator is chosen, so that whatever reads numbers from here on finds it in
    // force. An explicit --decimal-separator goes before the "." that records mode sets by
    // default.
    variables = Tool::ParseVariables(options.Assignments);
  } catch (const Tool::UsageError& e) {
    // The message may quote what was typed, so it passes through Escape before it reaches the
    // terminal.
    std::cerr << "tarvex: " << Tool::Escape(e.what()) << "\nTry 'tarvex --help' for more information.\n";
    return 2;
  }

  // Records mode returns before a session is made; an expression or a file to load plays no part
  // once --in is given.
  if (!options.Records.In.empty())
    return Tool::Records::RunRecords(options.Records, options.Rules, options.Brackets);
  // The variables are moved into the session, which holds them from here on; the local map must
  // not be read afterwards.
  Tool::TSession session(options, std::move(variables));
  // A loaded tree takes the place of the text, so the expression is not looked at.
  if (!options.LoadFile.empty()) return session.RunLoad(options.LoadFile);
  // Tests whether an expression was given at all. Without one, a terminal gets the prompt, while
  // input from a pipe or a file, as in echo "1 + 2" | tarvex, is read line by line with no prompt.
  if (!options.Expression) {
    if (Tool::StdinIsTerminal()) return Tool::RunInteractive(session);
    return session.RunLines(std::cin);
  }
  // "-" asks for line reading even at a terminal. It is tested before Tokens, so that --tokens
  // with "-" reads the input instead of splitting the dash itself into tokens.
  if (*options.Expression == "-") return session.RunLines(std::cin);
  if (options.Tokens) return session.RunTokens(*options.Expression);
  return session.RunExpression(*options.Expression);
}

}  // namespace

// The two stream settings come before anything is read or written: sync_with_stdio has a defined
// effect only ahead of the first input or output. The status is held back until the output has
// been flushed.
int main(int argc, char** argv) {
  Tool::UseBinaryStreams();
  std::ios::sync_with_stdio(false);
  const int status = Run(Tool::Arguments(argc, argv));
  // output that never arrived (a full disk, a closed pipe) is no success
  if (!std::cout.flush()) {
    // A stream that failed earlier stays failed, so this also catches a write lost in the middle
    // of a run. The 1 replaces whatever Run returned: tarvex "1 + 2" > /dev/full evaluates well,
    // but the buffered result cannot be written, and the exit status is 1 rather than 0.
    std::cerr << "error: cannot write to standard output\n";
    return 1;
  }
  return status;
}
