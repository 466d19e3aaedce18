// The recursive descent that turns tokens into a tree, in two precedences.
// Two levels (the original language):
//
//   Expression := Term { ("+" | "-") Term }
//   Term       := Factor { high-operator operand-rule }
//   Factor     := number | word constant | string | variable | call
//               | "(" Expression ")" | ("+" | "-") Factor
//
// All high operators bind equally and group from left to right; the right
// operand of one is a single Factor. Standard, loosest first:
//
//   Expression := Xor { OR Xor }        Xor := And { XOR And }
//   And        := Compared { AND Compared }
//   Compared   := Sum { comparison Sum | [NOT] LIKE Sum | [NOT] IN list
//                 | [NOT] BETWEEN Sum AND Sum | IS [NOT] NULL }
//   Sum        := Term { ("+" | "-") Term }
//   Term       := Factor { ("*" | "/") Factor }
//   Factor     := as above | NOT Compared
//
// A NOT wherever an operand is expected reads a comparison (2 * NOT @a = 1
// is 2 * (NOT (@a = 1))), so a prefix NOT binds looser than every
// comparison and tighter than AND. After IN's list or IS NULL only a
// comparison or a looser operator may follow (@a IN (1) + 2 leaves + 2
// unused). Both precedences read the forms NOT IN, NOT LIKE, NOT BETWEEN
// (an opNOT over the node) and IS [NOT] NULL (opEQ or opDIF beside NULL).
//
// Each level takes a reference holding none and writes into it the root of
// what it read, or none; a missing operand adds no child and raises nothing.
// Factor reads one token first and one more after each operand it builds,
// so when a level returns the current token is the first one it did not
// use, and the last token of a text never acts as an operator (FEof is
// already true). Every loop reads at least one token per turn or stops, so
// parsing is linear in the text.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/lexer/keywords.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

using TNodeRef = std::unique_ptr<TZExprNode>;

// Helpers with locals of their own are kept out of line (noinline), so that
// those locals never widen the frames of Expression, Term and Factor, which
// sit on the stack once per level of nesting.

// Brackets are symbol tokens only: a quoted "(" is a string.
bool IsBracket(const TZParser& P, char ABracket) {
  const std::string& Token = P.Token();
  return P.TokenType() == tkSymbol && Token.size() == 1 && Token[0] == ABracket;
}

[[noreturn, gnu::noinline]] void RaiseExpected(std::string_view AExpected, std::string_view AFound) {
  Error(_sExpected, {std::string(AExpected), std::string(AFound)});
}

[[noreturn, gnu::noinline]] void RaiseUndeclared(const std::string& AWord) {
  Error(_sUndeclaredIdent, {AWord});
}

// AFound is a byte of the text, or -1 past its end.
[[noreturn, gnu::noinline]] void RaiseExpectedChar(std::string_view AExpected, int AFound) {
  RaiseExpected(AExpected, AFound < 0 ? std::string() : std::string(1, static_cast<char>(AFound)));
}

// Tested before each step that recurses into a deeper level.
void CheckDepth() {
  if (StackNearlyExhausted()) Error(_sTooDeeplyNested);
}

// Look-ahead of IN and BETWEEN on the raw source: the first byte at the
// cursor after blanks, or -1 when only blanks remain.
int PeekChar(const TZParser& P) {
  const std::string& Text = P.WorkText();
  const std::size_t End = Text.empty() ? 0 : Text.size() - 1;  // without the appended blank
  std::size_t I = P.Cursor() > 0 ? static_cast<std::size_t>(P.Cursor() - 1) : 0;
  while (I < End && Text[I] == ' ') ++I;
  return I < End ? static_cast<unsigned char>(Text[I]) : -1;
}

// The node of a word constant: only NULL, TRUE and FALSE are words here.
[[gnu::noinline]] TNodeRef MakeWordConst(TZEvaluator& E, const std::string& AWord) {
  if (ConstIndex.Find(AWord) <= csUnknown) RaiseUndeclared(AWord);
  return E.CreateExprNode(etWordConstant, VarFromLStr(AWord));
}

// Byte by byte: names are a few bytes, shorter than a call of memcmp.
bool SameShortText(const std::string& AHeld, std::string_view AName) {
  if (AHeld.size() != AName.size()) return false;
  for (std::size_t I = 0; I < AName.size(); ++I)
    if (AHeld[I] != AName[I]) return false;
  return true;
}

// The name of a variable as a counted text. Short names are interned per
// thread, so that the nodes of a name share one text and a name seen before
// costs no allocation; the result stays valid until the next name lands in
// its slot. A long name goes to AOwn.
[[gnu::noinline]] const Variant& InternedName(std::string_view AName, Variant& AOwn) {
#if defined(__MINGW32__)
  // mingw-w64 runs the destructors of thread_local objects after it has
  // freed the thread's storage: a held text would be released from there
  return AOwn = VarFromLStr(std::string(AName));
#endif
  constexpr std::size_t Slots = 8, LongestInterned = 31;
  // initial-exec: a hundred bytes of static TLS, reached once per variable
  [[gnu::tls_model("initial-exec")]] thread_local std::array<Variant, Slots> Interned;
  if (AName.empty() || AName.size() > LongestInterned) return AOwn = VarFromLStr(std::string(AName));
  const auto First = static_cast<unsigned char>(AName.front());
  const auto Last = static_cast<unsigned char>(AName.back());
  Variant& Slot = Interned[(AName.size() * 7 + First * 3 + Last) % Slots];
  if (!Slot.IsText() || !SameShortText(Slot.StrValue(), AName)) Slot = VarFromLStr(std::string(AName));
  return Slot;
}

// A variable node for the token "@name". A replaced factory might parse
// again before it copies the name, so it gets a copy of its own.
[[gnu::noinline]] TNodeRef MakeVariable(TZEvaluator& E, const std::string& AToken) {
  Variant Own;
  const Variant& Name = InternedName(std::string_view(AToken).substr(1), Own);
  if (!IsDerived(E)) return E.CreateExprNode(etVariable, Name);
  return E.CreateExprNode(etVariable, Variant(Name));
}

// A number, word constant, string or variable at the current token, and the
// token after it; any other token gives none and stays current.
[[gnu::noinline]] void ReadLeaf(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  switch (P.TokenType()) {
    case tkNumber: ANode = E.CreateExprNode(etConstant, VarFromReal(P.Number())); break;
    case tkWord: ANode = MakeWordConst(E, P.Token()); break;
    case tkString: ANode = E.CreateExprNode(etString, VarFromLStr(P.Token())); break;
    case tkVariable: ANode = MakeVariable(E, P.Token()); break;
    default: return;
  }
  P.NextToken();
}

[[gnu::noinline]] void ReadCallName(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  ANode = E.CreateExprNode(etFunction, VarFromInt(FindFunction(P.Token())));
  P.NextToken();
}

// Tokens that start an operand: after an argument one means the argument
// stopped short (1E3 reads as 1 and the word E3), not a separator.
bool StartsOperand(TTokenType AType) {
  return AType == tkNumber || AType == tkWord || AType == tkString || AType == tkVariable || AType == tkFunction;
}

// A call: the name is current. Arguments are whole expressions; the token
// that ends one (normally ",") is passed over by the next, unless it could
// only start another operand: ROUND(1E3, 0) would silently be ROUND(1, 0).
[[gnu::noinline]] void ReadCall(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  ReadCallName(E, P, ANode);
  if (!IsBracket(P, '(')) RaiseExpected("(", P.Token());
  while (!P.Eof() && !IsBracket(P, ')')) {
    CheckDepth();
    TNodeRef Arg;
    E.Expression(Arg);
    if (Arg && !P.Eof() && StartsOperand(P.TokenType())) RaiseExpected(",", P.Token());
    if (Arg && ANode) ANode->GetArgs().Add(std::move(Arg));
  }
  P.NextToken();  // the closing bracket
}

// Reads one operand through Factor and appends it; false when there was none.
[[gnu::noinline]] bool AppendOperand(TZEvaluator& E, TZExprNode& ANode, TOperator AMode = opUnknown) {
  TNodeRef Operand;
  E.Factor(Operand, AMode);
  if (!Operand) return false;
  ANode.GetArgs().Add(std::move(Operand));
  return true;
}

// An IN with nothing before it would take its first member for the tested
// value (IN (1, 2) as 1 IN (2)): refused at once.
void CheckTested(const TZExprNode& ANode) {
  if (ANode.GetArgs().Count() == 0) Error(_sMissingOperand, {std::string(OperatorStr[opIN])});
}

// IN: a bracketed list of single operands; the token between two elements
// is passed over untested.
[[gnu::noinline]] void ReadList(TZEvaluator& E, TZParser& P, TZExprNode& ANode) {
  CheckTested(ANode);
  const int C = PeekChar(P);
  if (C != '(') RaiseExpectedChar("(", C);
  while (!P.Eof() && !IsBracket(P, ')')) AppendOperand(E, ANode, opIN);
  P.NextToken();  // the closing bracket
}

// BETWEEN low AND high: the lower bound must start with a quote, a digit, a
// letter or "_"; the upper bound is any operand.
[[gnu::noinline]] bool ReadRange(TZEvaluator& E, TZParser& P, TZExprNode& ANode) {
  const int C = PeekChar(P);
  if (C < 0 || !(IsStrDelimiter(C) || IsDigit(C) || IsAlpha(C))) RaiseExpectedChar(_sSymbolOrDigit, C);
  AppendOperand(E, ANode);
  if (!KeywordMatch(P.Token(), OperatorStr[opAND])) RaiseExpected(OperatorStr[opAND], P.Token());
  if (P.Eof()) P.NextToken();  // passes the AND: it is used even as the last token
  return AppendOperand(E, ANode);
}

// The operands after a high operator; false when the last one is missing,
// so that a NOT that follows can take its place.
bool ReadOperands(TZEvaluator& E, TZParser& P, TZExprNode& ANode, TOperator AOperator) {
  switch (AOperator) {
    case opIN: ReadList(E, P, ANode); return true;
    case opBETWEEN: return ReadRange(E, P, ANode);
    default: return AppendOperand(E, ANode);  // binary, and the operand of NOT
  }
}

// Makes the node of an operator and hangs it where it belongs: above ARoot,
// the tree read so far, or for a NOT below AWaiting, the operator whose
// right operand it becomes. Gives the new node, or none when the factory
// declines it.
[[gnu::noinline]] TZExprNode* PlaceOperator(TZEvaluator& E, TNodeRef& ARoot, TZExprNode* AWaiting,
                                            TOperator AOperator) {
  TNodeRef Node = E.CreateExprNode(etOperator, VarFromInt(AOperator));
  TZExprNode* Placed = Node.get();
  if (!Placed) return nullptr;
  if (AWaiting) {
    AWaiting->GetArgs().Add(std::move(Node));
  } else {
    if (ARoot) Node->GetArgs().Add(std::move(ARoot));
    ARoot = std::move(Node);  // the partial tree hangs from the caller's reference
  }
  return Placed;
}

// A sign before an operand: "-x" is 0 - x, "+x" is x. The sign is the
// current token; with nothing after it, "-" keeps the constant alone.
[[gnu::noinline]] void ReadSigned(TZEvaluator& E, TZParser& P, TNodeRef& ANode, TOperator ASign) {
  TNodeRef Operand;
  CheckDepth();
  if (P.Eof()) P.NextToken();  // passes the sign: it is used even as the last token
  else E.Factor(Operand, opUnknown);
  if (ASign == opPLUS) {
    ANode = std::move(Operand);
    return;
  }
  ANode = E.CreateExprNode(etOperator, VarFromInt(opMINUS));
  if (!ANode) return;  // the factory declined: no operand
  if (TNodeRef Zero = E.CreateExprNode(etConstant, VarFromReal(0))) ANode->GetArgs().Add(std::move(Zero));
  if (Operand) ANode->GetArgs().Add(std::move(Operand));
}

// The word of IS NULL, a word token rather than an operator.
constexpr std::string_view IsWord = "IS";

bool AtIs(const TZParser& P) { return P.TokenType() == tkWord && KeywordMatch(P.Token(), IsWord); }

bool IsComma(const TZParser& P) {
  return P.TokenType() == tkSymbol && P.Token().size() == 1 && P.Token()[0] == ',';
}

// The token after the current one, read and put back: its kind and text,
// or tkUnknown and "" when none follows.
struct TPeeked {
  TTokenType Type;
  std::string Text;
};
[[gnu::noinline]] TPeeked PeekToken(TZParser& P) {
  if (P.Eof()) return {tkUnknown, {}};
  const TZParser::TState Saved = P.SaveState();
  P.NextToken();
  TPeeked Peeked{P.TokenType(), P.Token()};
  P.RestoreState(Saved);
  return Peeked;
}

// At a NOT after an operand: the operator of NOT IN, NOT LIKE or NOT
// BETWEEN, which then is the current token; opUnknown, nothing read, for
// any other NOT.
[[gnu::noinline]] TOperator NegatedOperator(TZParser& P) {
  const TPeeked Next = PeekToken(P);
  if (Next.Type != tkOperator) return opUnknown;
  const TOperator Op = FindOperator(Next.Text);
  if (Op != opIN && Op != opLIKE && Op != opBETWEEN) return opUnknown;
  P.NextToken();
  return Op;
}

// ANode becomes the operand of a new NOT.
[[gnu::noinline]] void Negate(TZEvaluator& E, TNodeRef& ANode) {
  TNodeRef Not = E.CreateExprNode(etOperator, VarFromInt(opNOT));
  if (!Not) return;  // the factory declined: the node stays as it is
  if (ANode) Not->GetArgs().Add(std::move(ANode));
  ANode = std::move(Not);
}

// IS [NOT] NULL, the IS current: ARoot = ARoot (= or <>) NULL. False when
// the factory declines the node.
[[gnu::noinline]] bool ReadIs(TZEvaluator& E, TZParser& P, TNodeRef& ARoot) {
  TOperator Op = opEQ;
  TPeeked Next = PeekToken(P);
  if (Next.Type == tkOperator && FindOperator(Next.Text) == opNOT) {
    P.NextToken();
    Op = opDIF;
    Next = PeekToken(P);
  }
  if (Next.Type != tkWord || !KeywordMatch(Next.Text, ConstStr[csNull])) RaiseExpected(ConstStr[csNull], Next.Text);
  TZExprNode* Node = PlaceOperator(E, ARoot, nullptr, Op);
  if (!Node) return false;
  AppendOperand(E, *Node);  // the NULL
  return true;
}

// ---- The standard precedence ----

enum TLevel : uint8_t { lvOr, lvXor, lvAnd };
constexpr TOperator LevelOperator[] = {opOR, opXOR, opAND};

void ReadCompared(TZEvaluator& E, TZParser& P, TNodeRef& ANode);

// Sum := Term { ("+" | "-") Term }
[[gnu::noinline]] void ReadSum(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  E.Term(ANode);
  while (!P.Eof() && P.TokenType() == tkOperator) {
    const TOperator Op = FindOperator(P.Token());
    if (OperatorInfos[Op].Standard != slSum) break;
    TZExprNode* Node = PlaceOperator(E, ANode, nullptr, Op);
    if (!Node) break;
    TNodeRef Right;
    E.Term(Right);
    if (Right) Node->GetArgs().Add(std::move(Right));
  }
}

// A Sum appended to ANode, if there is one.
[[gnu::noinline]] void AppendSum(TZEvaluator& E, TZParser& P, TZExprNode& ANode) {
  CheckDepth();
  TNodeRef Operand;
  ReadSum(E, P, Operand);
  if (Operand) ANode.GetArgs().Add(std::move(Operand));
}

// IN's members: whole expressions between commas, after a "(" token (line
// breaks may come between).
[[gnu::noinline]] void ReadMembers(TZEvaluator& E, TZParser& P, TZExprNode& ANode) {
  CheckTested(ANode);
  const TPeeked Next = PeekToken(P);
  if (Next.Type != tkSymbol || Next.Text != "(") RaiseExpected("(", Next.Text);
  P.NextToken();  // the opening bracket
  while (!P.Eof()) {  // a bracket or comma at the end: the bracket check's
    CheckDepth();
    TNodeRef Member;
    E.Expression(Member);
    if (Member) ANode.GetArgs().Add(std::move(Member));
    if (IsBracket(P, ')') || (P.Eof() && P.PassedEnd())) break;
    if (!IsComma(P)) RaiseExpected(",", P.Token());
  }
  P.NextToken();  // the closing bracket
}

// BETWEEN's bounds, two Sums around the AND.
[[gnu::noinline]] void ReadBounds(TZEvaluator& E, TZParser& P, TZExprNode& ANode) {
  AppendSum(E, P, ANode);
  if (!KeywordMatch(P.Token(), OperatorStr[opAND])) RaiseExpected(OperatorStr[opAND], P.Token());
  if (P.Eof()) P.NextToken();  // passes the AND: it is used even as the last token
  else AppendSum(E, P, ANode);
}

// Compared := Sum { comparison Sum | [NOT] IN list | [NOT] BETWEEN bounds | IS [NOT] NULL },
// left to right.
void ReadCompared(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  ReadSum(E, P, ANode);
  while (!P.Eof()) {
    if (AtIs(P)) {
      if (!ReadIs(E, P, ANode)) break;
      continue;
    }
    if (P.TokenType() != tkOperator) break;
    TOperator Op = FindOperator(P.Token());
    if (Op == opUnknown) RaiseUndeclared(P.Token());
    const bool Negated = Op == opNOT;
    if (Negated && (Op = NegatedOperator(P)) == opUnknown) RaiseExpected(_sOperator, P.Token());
    if (OperatorInfos[Op].Standard != slCompare) break;
    TZExprNode* Node = PlaceOperator(E, ANode, nullptr, Op);
    if (!Node) break;
    if (Op == opIN) ReadMembers(E, P, *Node);
    else if (Op == opBETWEEN) ReadBounds(E, P, *Node);
    else AppendSum(E, P, *Node);
    if (Negated) Negate(E, ANode);
  }
}

// The level of a logical operator at the current token, or -1.
int LogicLevel(const TZParser& P) {
  if (P.Eof() || P.TokenType() != tkOperator) return -1;
  const TOperator Op = FindOperator(P.Token());
  for (int Level = lvOr; Level <= lvAnd; ++Level)
    if (LevelOperator[Level] == Op) return Level;
  return -1;
}

// The levels of OR, XOR and AND by precedence climbing, so that an operand
// costs one frame here rather than one a level: the right operand of an
// operator of level L reads the levels above L.
void ReadLogic(TZEvaluator& E, TZParser& P, TNodeRef& ANode, int AFrom) {
  ReadCompared(E, P, ANode);
  for (int Level = LogicLevel(P); Level >= AFrom; Level = LogicLevel(P)) {
    TZExprNode* Node = PlaceOperator(E, ANode, nullptr, LevelOperator[Level]);
    if (!Node) break;
    CheckDepth();
    TNodeRef Right;
    if (Level == lvAnd) ReadCompared(E, P, Right);
    else ReadLogic(E, P, Right, Level + 1);
    if (Right) Node->GetArgs().Add(std::move(Right));
  }
}

// A NOT where an operand is expected, the NOT current: NOT Compared.
[[gnu::noinline]] void ReadNot(TZEvaluator& E, TZParser& P, TNodeRef& ANode) {
  ANode = E.CreateExprNode(etOperator, VarFromInt(opNOT));
  if (!ANode) return;
  CheckDepth();
  TNodeRef Operand;
  ReadCompared(E, P, Operand);
  if (Operand) ANode->GetArgs().Add(std::move(Operand));
}

}  // namespace

void TZEvaluator::Expression(std::unique_ptr<TZExprNode>& ANode) {
  TZParser& P = *FParser;
  if (FPrecedence == pcStandard) return ReadLogic(*this, P, ANode, lvOr);
  Term(ANode);
  while (!P.Eof() && P.TokenType() == tkOperator) {
    const TOperator Op = FindOperator(P.Token());
    if (Priority(Op) != prLow) break;
    TZExprNode* Node = PlaceOperator(*this, ANode, nullptr, Op);
    if (!Node) break;  // a factory that declines ends the text here
    TNodeRef Right;
    Term(Right);
    if (Right) Node->GetArgs().Add(std::move(Right));
  }
}

// Two levels: a NOT after an operand binds as the right operand of the
// operator still waiting for one (@a AND NOT @b, NOT NOT @a), or opens NOT
// IN, NOT LIKE, NOT BETWEEN; after a complete operand there is nothing else
// it could bind to, so it is a syntax error (@a NOT @b).
// Standard: Factor { ("*" | "/") Factor }.
void TZEvaluator::Term(std::unique_ptr<TZExprNode>& ANode) {
  TZParser& P = *FParser;
  ANode.reset();
  Factor(ANode, opUnknown);
  if (FPrecedence == pcStandard) {
    while (!P.Eof() && P.TokenType() == tkOperator) {
      const TOperator Op = FindOperator(P.Token());
      if (OperatorInfos[Op].Standard != slProduct) break;
      TZExprNode* Node = PlaceOperator(*this, ANode, nullptr, Op);
      if (!Node) break;
      AppendOperand(*this, *Node);
    }
    return;
  }
  TZExprNode* Waiting = nullptr;  // operator whose last operand is missing
  while (!P.Eof()) {
    if (AtIs(P)) {
      if (!ReadIs(*this, P, ANode)) break;
      Waiting = nullptr;
      continue;
    }
    if (P.TokenType() != tkOperator) break;
    TOperator Op = FindOperator(P.Token());
    if (Priority(Op) != prHigh) break;
    if (Op == opUnknown) RaiseUndeclared(P.Token());
    const bool Negated = Op == opNOT && ANode && !Waiting;
    if (Negated && (Op = NegatedOperator(P)) == opUnknown) RaiseExpected(_sOperator, P.Token());
    TZExprNode* Node = PlaceOperator(*this, ANode, Op == opNOT ? Waiting : nullptr, Op);
    if (!Node) break;
    Waiting = ReadOperands(*this, P, *Node, Op) ? nullptr : Node;
    if (Negated) Negate(*this, ANode);
  }
}

void TZEvaluator::Factor(std::unique_ptr<TZExprNode>& ANode, TOperator AOperator) {
  TZParser& P = *FParser;
  if (P.Eof()) return;  // act only on a token read here, or "(" would recurse forever
  P.NextToken();
  if (IsBracket(P, '(')) {
    if (AOperator != opIN) {
      CheckDepth();
      Expression(ANode);
      if (IsBracket(P, ')')) P.NextToken();  // a missing one is the bracket check's
      return;
    }
    if (P.Eof()) return;  // list mode: the first element follows the bracket
    P.NextToken();
  }
  // a sign, in a list as elsewhere: passed over, it would change the value
  if (P.TokenType() == tkOperator) {
    const TOperator Sign = FindOperator(P.Token());
    if (Sign == opPLUS || Sign == opMINUS) return ReadSigned(*this, P, ANode, Sign);
    if (Sign == opNOT && FPrecedence == pcStandard) return ReadNot(*this, P, ANode);
    return;
  }
  if (P.TokenType() == tkFunction) ReadCall(*this, P, ANode);
  else ReadLeaf(*this, P, ANode);
}

std::unique_ptr<TZExprNode> TZEvaluator::CreateExprNode(TExprType AType, const Variant& AValue) {
  auto Node = std::make_unique<TZExprNode>();
  try {
    Node->SetExprType(AType);
    if (AType == etWordConstant) Node->SetValue(WordConstToVar(VarToLStr(AValue)));
    else Node->SetValue(AValue);
  } catch (const Exception&) {
    return nullptr;  // the one place that swallows: no node, no operand
  }
  return Node;
}

TPriority TZEvaluator::Priority(TOperator AOperator) {
  return OperatorInfo(AOperator).TwoLevel;
}

Variant TZEvaluator::WordConstToVar(const std::string& AText) {
  if (KeywordMatch(AText, ConstStr[csNull])) return Variant::MakeNull();
  if (KeywordMatch(AText, ConstStr[csTrue])) return VarFromBool(true);
  if (KeywordMatch(AText, ConstStr[csFalse])) return VarFromBool(false);
  return Variant();
}

}  // namespace Ev
