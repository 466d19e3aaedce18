// The built-in functions, one line each, in ordinal order (saved trees hold
// the ordinals: only ever append). Each line gives the enumerator, the name,
// the fewest and the most arguments (-1: no limit), who checks the count
// (ccCall: AFunction, before any argument is computed; ccOwn: the body
// itself, so that a method replacing it decides alone; ccNone: nobody), the
// name the count error gives, and the body: a function FnBody over the
// arguments (functions/table.h). The enumeration, the keyword tables and
// the function table are all made from this list.
#pragma once

#define TARVEX_FUNCTIONS(X)                                        \
  X(fuUnknown, "UKN", 0, -1, ccNone, "UKN", Unknown)               \
  X(fuTrim, "TRIM", 1, 1, ccCall, "TRIM", Trim)                    \
  X(fuLTrim, "LTRIM", 1, 1, ccCall, "LTRIM", LTrim)                \
  X(fuRTrim, "RTRIM", 1, 1, ccCall, "RTRIM", RTrim)                \
  X(fuLength, "LENGTH", 1, 1, ccCall, "LENGTH", Length)            \
  X(fuChar, "CHAR", 1, 1, ccCall, "CHAR", Char)                    \
  X(fuLCase, "LCASE", 1, 1, ccCall, "LCASE", Lower)                \
  X(fuUCase, "UCASE", 1, 1, ccCall, "UCASE", Upper)                \
  X(fuUpper, "UPPER", 1, 1, ccCall, "UPPER", Upper)                \
  X(fuLower, "LOWER", 1, 1, ccCall, "LOWER", Lower)                \
  X(fuCharIndex, "CHARINDEX", 2, 2, ccCall, "CHARINDEX", CharIndex) \
  X(fuInsertStr, "INSERTSTR", 3, 3, ccCall, "INSERTSTR", InsertStr) \
  X(fuLeft, "LEFT", 2, 2, ccCall, "LEFT", Left)                    \
  X(fuRight, "RIGHT", 2, 2, ccCall, "RIGHT", Right)                \
  X(fuSpace, "SPACE", 1, 1, ccCall, "SPACE", Space)                \
  X(fuStr, "STR", 1, 3, ccOwn, "STR", Str)                         \
  X(fuString, "STRING", 1, -1, ccOwn, "STRING", String)            \
  X(fuStuff, "STUFF", 4, 4, ccCall, "STUFF", Stuff)                \
  X(fuSubString, "SUBSTRING", 2, 3, ccOwn, "SUBSTR", SubStr)       \
  X(fuSubStr, "SUBSTR", 2, 3, ccOwn, "SUBSTR", SubStr)             \
  X(fuLocate, "LOCATE", 2, 3, ccOwn, "LOCATE", Locate)             \
  X(fuRepeat, "REPEAT", 2, 2, ccCall, "REPEAT", Replicate)         \
  X(fuReplicate, "REPLICATE", 2, 2, ccCall, "REPLICATE", Replicate) \
  X(fuIntToHex, "INTTOHEX", 1, 1, ccCall, "INTTOHEX", IntToHex)    \
  X(fuHexToInt, "HEXTOINT", 1, 1, ccCall, "HEXTOINT", HexToInt)    \
  X(fuSign, "SIGN", 1, 1, ccCall, "SIGN", Sign)                    \
  X(fuRound, "ROUND", 2, 2, ccCall, "ROUND", Round)                \
  X(fuTruncate, "TRUNCATE", 2, 2, ccCall, "TRUNCATE", Truncate)    \
  X(fuCoalesce, "COALESCE", 1, -1, ccOwn, "COALESCE", Coalesce)    \
  X(fuIIf, "IIF", 3, 3, ccCall, "IIF", IIf)                        \
  X(fuAbs, "ABS", 1, 1, ccCall, "ABS", Abs)                        \
  X(fuMod, "MOD", 2, 2, ccCall, "MOD", Mod)                        \
  X(fuPower, "POWER", 2, 2, ccCall, "POWER", Power)
