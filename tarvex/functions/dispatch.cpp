// AFunction, the single entry point of the built-in functions, and the
// simple text functions it computes itself.
//
// Every function node reaches here from Calculate, and the arguments of a
// nested call recurse back through Calculate: AFunction and the bodies it
// calls therefore keep their frames small, each body with text locals in a
// function of its own.
#include "tarvex/core/messages.h"
#include "tarvex/functions/arguments.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

namespace {

using TTextMap = std::string (*)(const std::string&);
using TTextMethod = std::string (TZEvaluator::*)(const TZExprNode&);

// TRIM, LTRIM, RTRIM read Null as ""; the case functions refuse it.
[[gnu::noinline]] Variant MapText(TZEvaluator& E, const TZExprNode& N, bool AStrict, TTextMap AMap) {
  return VarFromLStr(AMap(AStrict ? TextArg(E, N, 1) : LenientArg(E, N, 1)));
}

// The functions served by a virtual method returning a text; one call site,
// so the dispatcher's frame holds no text.
[[gnu::noinline]] Variant CallText(TZEvaluator& E, const TZExprNode& N, TFunction AFunction) {
  TTextMethod method = &TZEvaluator::SubStr;
  switch (AFunction) {
    case fuInsertStr: method = &TZEvaluator::InsertStr; break;
    case fuStr: method = &TZEvaluator::AStr; break;
    case fuRight: method = &TZEvaluator::Right; break;
    case fuSpace: method = &TZEvaluator::Space; break;
    case fuString: method = &TZEvaluator::AString; break;
    case fuStuff: method = &TZEvaluator::Stuff; break;
    case fuRepeat:
    case fuReplicate: method = &TZEvaluator::Replicate; break;
    default: break;  // SUBSTRING, SUBSTR
  }
  return VarFromLStr((E.*method)(N));
}

[[gnu::noinline]] Variant Length(TZEvaluator& E, const TZExprNode& N) {
  return VarFromInt(TextLength(LenientArg(E, N, 1)));
}

[[gnu::noinline]] Variant Char(TZEvaluator& E, const TZExprNode& N) {
  // the low 8 bits, so -1 gives byte 255
  return VarFromLStr(std::string(1, static_cast<char>(static_cast<uint8_t>(IntArg(E, N, 1)))));
}

[[gnu::noinline]] Variant CharIndex(TZEvaluator& E, const TZExprNode& N) {
  const std::string text = TextArg(E, N, 2);
  return VarFromInt(Position(TextArg(E, N, 1), text));
}

[[gnu::noinline]] Variant Left(TZEvaluator& E, const TZExprNode& N) {
  const int32_t count = IntArg(E, N, 2);
  return VarFromLStr(SubString(TextArg(E, N, 1), 1, count));
}

[[gnu::noinline]] Variant HexOf(TZEvaluator& E, const TZExprNode& N) {
  return VarFromLStr(IntToHex(IntArg(E, N, 1), 0));
}

[[gnu::noinline]] Variant HexToInt(TZEvaluator& E, const TZExprNode& N) {
  return VarFromInt(StrToInt(TextArg(E, N, 1)));
}

[[gnu::noinline]] Variant CallLocate(TZEvaluator& E, const TZExprNode& N) {
  Variant result = Null;
  E.Locate(N, result);
  return result;
}

}  // namespace

Variant TZEvaluator::AFunction(const TZExprNode& ANode) {
  const int32_t f = VarToInt(ANode.GetValue());
  // UKN, and an ordinal only a damaged saved tree carries: Null, no argument touched
  if (f <= fuUnknown || f >= FunctionCount) return Null;
  const int32_t count = FunctionParamCount[static_cast<std::size_t>(f)];
  if (count != 0 && ANode.GetArgs().Count() != count) ArgNumberError(FunctionStr[static_cast<std::size_t>(f)]);
  switch (const auto fu = static_cast<TFunction>(f)) {
    case fuTrim: return MapText(*this, ANode, false, Trim);
    case fuLTrim: return MapText(*this, ANode, false, TrimLeft);
    case fuRTrim: return MapText(*this, ANode, false, TrimRight);
    case fuLength: return Length(*this, ANode);
    case fuChar: return Char(*this, ANode);
    case fuLCase:
    case fuLower: return MapText(*this, ANode, true, LowerCase);
    case fuUCase:
    case fuUpper: return MapText(*this, ANode, true, UpperCase);
    case fuCharIndex: return CharIndex(*this, ANode);
    case fuLeft: return Left(*this, ANode);
    case fuInsertStr:
    case fuRight:
    case fuSpace:
    case fuStr:
    case fuString:
    case fuStuff:
    case fuSubString:
    case fuSubStr:
    case fuRepeat:
    case fuReplicate: return CallText(*this, ANode, fu);
    case fuLocate: return CallLocate(*this, ANode);
    case fuIntToHex: return HexOf(*this, ANode);
    case fuHexToInt: return HexToInt(*this, ANode);
    case fuSign: return VarFromInt(Sign(ANode));
    case fuRound: return VarFromReal(ARound(ANode));
    case fuTruncate: return VarFromReal(ATruncate(ANode));
    case fuUnknown: break;
  }
  return Null;
}

}  // namespace Ev
