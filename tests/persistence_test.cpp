/*
 * Tests how an expression tree is written to and read from streams and files. The format is pinned
 * byte by byte by one worked example, then trees from parsed texts and from bytes put together by
 * hand go through save, load and save again and must come out alike. Damaged input must fail with
 * one fixed message and leave the evaluator's text and tree as they were, which the DamagedStream
 * fixture checks after each attempt. The file tests add the replacement of an existing file, which
 * must be whole or not happen, with no temporary left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "saved_tree.h"
#include "system_support.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

TBytes Save(const TZEvaluator& AEvaluator) {
  TMemoryStream stream;
  AEvaluator.SaveToStream(stream);
  return stream.GetData();
}

// Byte strings are compared as hex text, so a failure shows readable bytes.
std::string Printable(const TBytes& ABytes) {
  static const char* Hex = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : ABytes) {
    text += Hex[b >> 4];
    text += Hex[b & 15];
    text += ' ';
  }
  return text;
}

// The layout: tag 0, the text length 4 and the text with one extra blank; then per node its kind,
// child count and value kind, followed by a 16-byte value record that repeats the kind. An
// operator comes before its operands. That makes 9 bytes of header and three nodes of 25, together
// 84.
TEST(Persistence, OnePlusTwoSavesAsTheWorkedExample) {
  TZEvaluator evaluator;
  evaluator.SetText("1+2");
  const TBytes expected = {
    0x00,
    0x04, 0x00, 0x00, 0x00,
    0x31, 0x2B, 0x32, 0x20,
    0x04, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
  };
  ASSERT_EQ(expected.size(), 84u);
  EXPECT_EQ(Printable(Save(evaluator)), Printable(expected));
}

// Varied trees: every node kind, every operator family, texts with any byte.
const std::vector<std::string>& Expressions() {
  // Unfinished texts such as "1 +" and "* 2" belong here too, since they also yield trees that can
  // be saved. The text with a NUL inside needs its length of 18 given, or it would end at the NUL.
  static const std::vector<std::string> list = {
    "1+2",
    "@price * 2 > 10",
    "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
    "NOT @a AND @b OR @c XOR TRUE",
    "1 <> 2 OR 3 >= 4 AND 5 <= 6 OR 7 = 7 OR 8 < 9",
    "1 => 2 OR 1 =< 2",
    "@x IN (1, 2, 'three', NULL)",
    "@x BETWEEN 1 AND 10",
    "'abc' LIKE 'a%'",
    "TRIM('  a  ') + LTRIM(' b') + RTRIM('c ')",
    "SUBSTR('abcdef', 2, 3) + LEFT('xyz', 1) + RIGHT('xyz', 2)",
    "LOCATE('b', 'abc') + LENGTH('abc') + CHARINDEX('c', 'abc')",
    "STR(3.25, 8, 2) + INTTOHEX(255, 4) + REPLICATE('ab', 3)",
    "ROUND(2.5, 0) + TRUNCATE(-2.75, 1) + SIGN(-4)",
    "NULL",
    "TRUE",
    "FALSE",
    "$FF + $10",
    "0.125 * 1000000",
    "\"double\" + 'single'",
    std::string("'nul\0inside' + 'x'", 18),
    "'\x80\xFF\x01\x7F' + \"\t\r\n\"",
    "@some_long_variable_name_1 + @_",
    "1 + 2 // a comment at the end",
    "1 +",
    "* 2",
    "@a IN ()",
    "NOT NOT @a",
    "((((1))))",
    "1 2",
  };
  return list;
}

TEST(Persistence, SaveLoadSaveGivesTheSameBytes) {
  for (const std::string& text : Expressions()) {
    SCOPED_TRACE(text);
    TZEvaluator parsed;
    parsed.SetText(text);
    const TBytes saved = Save(parsed);
    TZEvaluator loaded;
    auto stream = StreamOf(saved);
    loaded.LoadFromStream(*stream);
    // The load must use up exactly what the save wrote; a byte left over would break streams that
    // hold more than one expression.
    EXPECT_EQ(stream->GetPosition(), stream->GetSize());
    EXPECT_EQ(loaded.GetText(), text);
    EXPECT_EQ(Printable(Save(loaded)), Printable(saved));
  }
}

// The outcome of an evaluation as text: the value's kind and text, or the
// error it raised.
std::string Outcome(TZEvaluator& AEvaluator) {
  try {
    AEvaluator.Evaluate();
    const Variant& value = AEvaluator.GetResult().GetValue();
    return std::to_string(VarType(value)) + " " + VarToStr(value);
  } catch (const Exception& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(Persistence, LoadedTreesEvaluateLikeParsedOnes) {
  const std::map<std::string, Variant> values = {
    {"a", VarFromInt(3)}, {"b", VarFromReal(1.5)}, {"c", VarFromBool(false)},
    {"x", VarFromInt(2)}, {"price", VarFromReal(6)}, {"some_long_variable_name_1", VarFromLStr("v")},
    {"_", VarFromLStr("w")},
  };
  auto handler = [&](const std::string& AName, Variant& AValue) {
    auto found = values.find(AName);
    // A name that is not in the map leaves the value as it was handed in.
    if (found != values.end()) AValue = found->second;
  };
  // Numbers turn into text with this separator, so it is fixed before outcomes are compared.
  SetDecimalSeparator('.');
  for (const std::string& text : Expressions()) {
    SCOPED_TRACE(text);
    TZEvaluator parsed;
    parsed.SetOnGetParam(handler);
    parsed.SetText(text);
    TZEvaluator loaded;
    loaded.SetOnGetParam(handler);
    auto stream = StreamOf(Save(parsed));
    loaded.LoadFromStream(*stream);
    EXPECT_EQ(Outcome(loaded), Outcome(parsed));
  }
  TZEvaluator loaded;
  // Bytes built by hand, so that loading is also checked without relying on the saving code. The
  // expected "5 3" is kind 5, Double, with the value 3.
  auto stream = StreamOf(TTreeBuilder().Header("1+2 ").Op(opPLUS).Num(1).Num(2).B);
  loaded.LoadFromStream(*stream);
  EXPECT_EQ(Outcome(loaded), "5 3");
}

TEST(Persistence, LoadGivesBackNodesAndText) {
  TZEvaluator parsed;
  parsed.SetText("@x + 'a'");
  TZEvaluator loaded;
  // The loading evaluator starts with a tree of its own, so the load has to replace one and not
  // just fill an empty place.
  loaded.SetText("1 + 2 + 3");
  const int32_t cursor = loaded.GetCursor();
  auto stream = StreamOf(Save(parsed));
  loaded.LoadFromStream(*stream);
  EXPECT_EQ(loaded.GetText(), "@x + 'a'");
  EXPECT_EQ(loaded.GetCursor(), cursor);  // the tokenizer is not touched
  // The variable is stored as a string without its "@"; only the node kind sets it apart from the
  // literal 'a'.
  const TZExprNode* root = loaded.GetExprTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetExprType(), etOperator);
  ASSERT_EQ(root->GetArgs().Count(), 2);
  const TZExprNode& variable = root->GetArgs().GetItem(0);
  const TZExprNode& string = root->GetArgs().GetItem(1);
  EXPECT_EQ(variable.GetExprType(), etVariable);
  EXPECT_EQ(VarType(variable.GetValue()), varString);
  EXPECT_EQ(variable.GetValue().StrValue(), "x");
  EXPECT_EQ(string.GetExprType(), etString);
  EXPECT_EQ(string.GetValue().StrValue(), "a");
  // The text is not parsed again: setting it back keeps the loaded tree.
  loaded.SetText("@x + 'a'");
  // The same address means that setting an equal text neither parses nor frees anything.
  EXPECT_EQ(loaded.GetExprTree(), root);
  // Another text is parsed and replaces it.
  loaded.SetText("2 * 3");
  loaded.Evaluate();
  EXPECT_EQ(loaded.GetResult().AsFloat(), 6);
}

TEST(Persistence, TheTextIsTakenAsStoredWithoutParsing) {
  TZEvaluator evaluator;
  auto stream = StreamOf(TTreeBuilder().Header("").Num(7).B);
  evaluator.LoadFromStream(*stream);
  EXPECT_EQ(evaluator.GetText(), "");
  // The last stored byte is not part of the text, so one of the two brackets is gone after
  // loading. For an empty stored text there is nothing to drop.
  stream = StreamOf(TTreeBuilder().Header("not an expression ((").Num(7).B);
  evaluator.LoadFromStream(*stream);
  EXPECT_EQ(evaluator.GetText(), "not an expression (");
  ASSERT_NE(evaluator.GetExprTree(), nullptr);
  EXPECT_EQ(evaluator.GetExprTree()->GetValue().DoubleValue(), 7.0);
}

TEST(Persistence, TwoExpressionsFollowOneAnotherInOneStream) {
  TZEvaluator first;
  TZEvaluator second;
  first.SetText("1+2");
  second.SetText("TRIM(@s) + 'x'");
  TMemoryStream stream;
  first.SaveToStream(stream);
  // The end of the first expression, where the first load must stop for the second to begin at its
  // tag.
  const int64_t middle = stream.GetPosition();
  second.SaveToStream(stream);
  stream.SetPosition(0);
  TZEvaluator loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(stream.GetPosition(), middle);
  EXPECT_EQ(loaded.GetText(), "1+2");
  EXPECT_EQ(Save(loaded), Save(first));
  loaded.LoadFromStream(stream);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(loaded.GetText(), "TRIM(@s) + 'x'");
  EXPECT_EQ(Save(loaded), Save(second));
}

// A plain memory stream is read in place; any other stream through Read.
// Cut at every length, both fail alike and leave the same position.
TEST(Persistence, MemoryStreamsReadInPlaceStopWhereReadingStops) {
  // Adds nothing but a different dynamic type, which is enough to lead the load through the other
  // way of reading.
  class TOtherStream : public TMemoryStream {};
  TZEvaluator source;
  source.SetText("SUBSTR(@s, 2, 3) + 'abc' * 2.5");
  const TBytes saved = Save(source);
  // Runs up to and including the full size, so the last round is the one that must load; every
  // shorter cut must fail.
  for (std::size_t cut = 0; cut <= saved.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream plain;
    TOtherStream other;
    for (TMemoryStream* stream : {&plain, static_cast<TMemoryStream*>(&other)}) {
      stream->Write(saved.data(), static_cast<int32_t>(cut));
      stream->SetPosition(0);
    }
    TZEvaluator fromPlain, fromOther;
    std::string plainOutcome = "loaded", otherOutcome = "loaded";
    try {
      fromPlain.LoadFromStream(plain);
    } catch (const Exception& E) {
      plainOutcome = E.Message();
    }
    try {
      fromOther.LoadFromStream(other);
    } catch (const Exception& E) {
      otherOutcome = E.Message();
    }
    EXPECT_EQ(plainOutcome, otherOutcome);
    EXPECT_EQ(plain.GetPosition(), other.GetPosition());
    EXPECT_EQ(cut == saved.size(), plainOutcome == "loaded");
  }
}

TEST(Persistence, ChildCountsOfZeroOrLessLoadNoChildren) {
  // The last value is the smallest int32_t, written as a difference because 2147483648 does not
  // fit an int.
  for (int32_t count : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(count);
    TZEvaluator evaluator;
    auto stream = StreamOf(TTreeBuilder().Header("x ").Op(opPLUS, count).U8(0xAA).B);
    evaluator.LoadFromStream(*stream);
    EXPECT_EQ(stream->GetPosition(), stream->GetSize() - 1);  // the trailing byte is not ours
    ASSERT_NE(evaluator.GetExprTree(), nullptr);
    EXPECT_EQ(evaluator.GetExprTree()->GetArgs().Count(), 0);
    // Saving writes the real count.
    EXPECT_EQ(Save(evaluator), TTreeBuilder().Header("x ").Op(opPLUS, 0).B);
  }
}

TEST(Persistence, EveryPlainKindRoundTrips) {
  struct Case { const char* Name; uint16_t Kind; uint64_t Payload; };
  // Payloads are raw bits, mostly at the edges of a kind: 0xFFFE is the Smallint -2, 0x80000000
  // the smallest Integer, and a true Boolean has all 16 bits set.
  const Case cases[] = {
    {"Empty", varEmpty, 0},
    {"Null", varNull, 0},
    {"Smallint", varSmallint, 0xFFFE},
    {"Integer", varInteger, 0x80000000u},
    {"Single", varSingle, std::bit_cast<uint32_t>(1.5f)},
    {"Double", varDouble, std::bit_cast<uint64_t>(-0.1)},
    {"Currency", varCurrency, 0x8000000000000000u},
    {"BooleanTrue", varBoolean, 0xFFFF},
    {"BooleanFalse", varBoolean, 0},
    {"Byte", varByte, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes bytes = TTreeBuilder().Header("x ").Plain(etConstant, 0, c.Kind, c.Payload).B;
    TZEvaluator evaluator;
    auto stream = StreamOf(bytes);
    evaluator.LoadFromStream(*stream);
    EXPECT_EQ(VarType(evaluator.GetExprTree()->GetValue()), c.Kind);
    // Equal bytes mean that the kind was kept and not widened, say from Smallint to Integer.
    EXPECT_EQ(Printable(Save(evaluator)), Printable(bytes));
  }
  TZEvaluator evaluator;
  auto stream = StreamOf(TTreeBuilder().Header("x ").Plain(etConstant, 0, varSmallint, 0xFFFE).B);
  evaluator.LoadFromStream(*stream);
  EXPECT_EQ(evaluator.GetExprTree()->GetValue().SmallintValue(), -2);
}

// The wide kind is accepted for reading only; the saved bytes carry the ordinary string kind, so
// such a file changes when it is saved again.
TEST(Persistence, WideTextLoadsAsStringAndSavesBackAsString) {
  TZEvaluator evaluator;
  auto stream = StreamOf(TTreeBuilder().Header("x ").Str(etString, 0, "wide", varOleStr).B);
  evaluator.LoadFromStream(*stream);
  const Variant& value = evaluator.GetExprTree()->GetValue();
  EXPECT_EQ(VarType(value), varString);
  EXPECT_EQ(value.StrValue(), "wide");
  EXPECT_EQ(Save(evaluator), TTreeBuilder().Header("x ").Str(etString, 0, "wide").B);
}

TEST(Persistence, DeepTreesSaveAndLoad) {
  const TBytes bytes = DeepTree(10000);
  TZEvaluator evaluator;
  auto stream = StreamOf(bytes);
  evaluator.LoadFromStream(*stream);
  EXPECT_EQ(Save(evaluator), bytes);
}

TEST(Persistence, DeepParsedTreesRoundTripAndEvaluateAlike) {
  std::string text = "1";
  // Each "+1" puts one more operator on top of the tree: 9,999 of them and the innermost number
  // make 10,000 levels.
  for (int i = 1; i < 10000; ++i) text += "+1";  // a chain 10,000 deep
  TZEvaluator parsed;
  parsed.SetText(text);
  const TBytes saved = Save(parsed);
  TZEvaluator loaded;
  loaded.LoadFromStream(*StreamOf(saved));
  EXPECT_EQ(Save(loaded), saved);
  // Under the sanitizers the stack guard may stop both alike, earlier.
  EXPECT_EQ(Outcome(loaded), Outcome(parsed));
}

// The walks need no stack of their own: a host thread with a small one can
// save, load and show a deep tree.
TEST(Persistence, DeepTreesNeedNoDeepStack) {
  // Built outside the small stack, so that only loading, saving and showing run on it.
  const TBytes bytes = DeepTree(10000);
  TBytes saved;
  std::size_t items = 0;
  ASSERT_TRUE(TestSystem::RunOnStack(256 * 1024, [&] {
    TZEvaluator evaluator;
    evaluator.LoadFromStream(*StreamOf(bytes));
    saved = Save(evaluator);
    TTreeView view;
    evaluator.ExprAsTreeView(view);
    items = view.GetItems().GetAll().size();
  }));
  EXPECT_EQ(saved, bytes);
  // One item for each level, so the view was not cut short.
  EXPECT_EQ(items, 10000u);
}

TEST(Persistence, TreesBeyondTheDepthLimitAreInvalid) {
  TZEvaluator evaluator;
  // 100,000 levels are the last depth that loads; one more is refused. The short text set in
  // between gives the failed load something it must leave alone.
  auto stream = StreamOf(DeepTree(100000));
  evaluator.LoadFromStream(*stream);
  evaluator.SetText("1");
  stream = StreamOf(DeepTree(100001));
  try {
    evaluator.LoadFromStream(*stream);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    // The exact type is compared, since a catch by base class would also take a derived one, such
    // as a file or range error.
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_STREQ(e.what(), "Invalid file.");
  }
  EXPECT_EQ(evaluator.GetText(), "1");
}

// What a load would turn away is not written either.
TEST(Persistence, TreesBeyondTheDepthLimitAreNotSaved) {
  std::string text = "1";
  // 99,999 operators and the innermost number are 100,000 levels, which still save and load. The
  // further "+1" below goes one level too far.
  for (int i = 1; i < 100000; ++i) text += "+1";
  TZEvaluator evaluator;
  evaluator.SetText(text);
  TZEvaluator loaded;
  loaded.LoadFromStream(*StreamOf(Save(evaluator)));
  evaluator.SetText(text + "+1");
  TMemoryStream stream;
  try {
    evaluator.SaveToStream(stream);
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_STREQ(e.what(), "Expression too deeply nested.");
  }
  // The depth has to be known before the first byte is written, or a partial record would be left
  // in the stream.
  EXPECT_EQ(stream.GetSize(), 0);
}

TEST(Persistence, SavingWithoutATreeWritesNothing) {
  TZEvaluator evaluator;
  TMemoryStream stream;
  try {
    evaluator.SaveToStream(stream);
    FAIL() << "saved";
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_STREQ(e.what(), "Missing expression or expression tree.");
  }
  EXPECT_EQ(stream.GetSize(), 0);
}

// A component holding a tree, and the bytes that tell whether a failed load
// changed it.
class DamagedStream : public ::testing::Test {
protected:
  void SetUp() override {
    FEvaluator.SetText("@keep * 2");
    FBefore = Save(FEvaluator);
  }
  // The load fails with "Invalid file." and leaves text and tree alone.
  void ExpectInvalid(const TBytes& ABytes, const std::string& AName) {
    SCOPED_TRACE(AName);
    const TZExprNode* tree = FEvaluator.GetExprTree();
    auto stream = StreamOf(ABytes);
    try {
      FEvaluator.LoadFromStream(*stream);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(typeid(e), typeid(Exception));
      EXPECT_STREQ(e.what(), "Invalid file.");
    }
    // Address and bytes are both checked: the first shows that the tree was not replaced, the
    // second that its contents were not touched.
    EXPECT_EQ(FEvaluator.GetExprTree(), tree);
    EXPECT_EQ(FEvaluator.GetText(), "@keep * 2");
    EXPECT_EQ(Save(FEvaluator), FBefore);
  }

  TZEvaluator FEvaluator;
  TBytes FBefore;
};

TEST_F(DamagedStream, WrongTag) {
  TBytes bytes = TTreeBuilder().Header("1 ").Num(1).B;
  // The first byte must be 0; all the rest of this record is valid, so the tag alone causes the
  // failure.
  bytes[0] = 1;
  ExpectInvalid(bytes, "tag 1");
  bytes[0] = 0xFF;
  ExpectInvalid(bytes, "tag 255");
}

TEST_F(DamagedStream, TruncatedAtEveryByte) {
  TZEvaluator source;
  // The length is given because of the NUL inside the literal. The text mixes strings, numbers, a
  // variable and NULL, so cuts fall inside different kinds of record.
  source.SetText(std::string("TRIM(@s) + 'x\0y' = 'y' AND 2.5 > 1 OR NULL", 42));
  const TBytes good = Save(source);
  // Stops below the full size, because the uncut bytes would load.
  for (std::size_t size = 0; size < good.size(); ++size)
    ExpectInvalid(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)),
                  "cut to " + std::to_string(size));
}

TEST_F(DamagedStream, BadLengthsCountsAndKinds) {
  struct Case { const char* Name; TBytes Bytes; };
  // Five bytes for tag and length and 95 of padding make the 100 that the case name speaks of.
  const TBytes padding(100 - 5, 0);
  TTreeBuilder huge;
  huge.U8(0).I32(2000000000).B.insert(huge.B.end(), padding.begin(), padding.end());
  // Each row breaks one rule in otherwise well-formed bytes. The kind 0x10005 has 5, Double, in
  // its low 16 bits and would pass if it were shortened before the check. In the last row valid
  // nodes come before the bad one, so a half-built tree has to be given up.
  const Case cases[] = {
    {"negative text length", TTreeBuilder().U8(0).I32(-1).Num(1).B},
    {"text length beyond the stream", TTreeBuilder().U8(0).I32(50).U8('x').Num(1).B},
    {"2,000,000,000 in 100 bytes", huge.B},
    {"text missing", TTreeBuilder().U8(0).I32(4).B},
    {"negative value length", TTreeBuilder().Header("x ").U8(etString).I32(0).I32(varString).I32(-5).B},
    {"value length beyond the stream", TTreeBuilder().Header("x ").U8(etString).I32(0).I32(varString).I32(2000000000).U8('a').B},
    {"child count beyond the stream", TTreeBuilder().Header("x ").Op(opPLUS, 2000000000).Num(1).Num(2).B},
    {"one child too many", TTreeBuilder().Header("x ").Op(opPLUS, 3).Num(1).Num(2).B},
    {"announced children crowd out a text", TTreeBuilder().Header("x ").Op(opPLUS, 2).Str(etString, 0, "abcdefghijklmnop").B},
    {"node kind 7", TTreeBuilder().Header("x ").Plain(static_cast<TExprType>(7), 0, varDouble, 0).B},
    {"node kind 255", TTreeBuilder().Header("x ").Plain(static_cast<TExprType>(255), 0, varDouble, 0).B},
    {"value kind 7 (date)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 7, 0).B},
    {"value kind 9 (dispatch)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 9, 0).B},
    {"value kind 10 (error)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 10, 0).B},
    {"value kind 12 (variant)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 12, 0).B},
    {"value kind 13 (unknown)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 13, 0).B},
    {"value kind 20 (int64)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 20, 0).B},
    {"value kind 258 (any)", TTreeBuilder().Header("x ").Plain(etConstant, 0, 258, 0).B},
    {"array of Integer", TTreeBuilder().Header("x ").Plain(etConstant, 0, 0x2003, 0).B},
    {"reference to Double", TTreeBuilder().Header("x ").Plain(etConstant, 0, 0x4005, 0).B},
    {"value kind beyond 16 bits",
     TTreeBuilder().Header("x ").U8(etConstant).I32(0).I32(0x10005).I16(5).I16(0).I16(0).I16(0).I64(0).B},
    {"negative value kind", TTreeBuilder().Header("x ").U8(etConstant).I32(0).I32(-1).I64(0).I64(0).B},
    {"record kind differs from K",
     TTreeBuilder().Header("x ").U8(etConstant).I32(0).I32(varDouble).I16(varInteger).I16(0).I16(0).I16(0).I64(0).B},
    {"infinite Double", TTreeBuilder().Header("x ").Num(std::numeric_limits<double>::infinity()).B},
    {"NaN Double", TTreeBuilder().Header("x ").Num(std::numeric_limits<double>::quiet_NaN()).B},
    {"NaN Single", TTreeBuilder().Header("x ").Plain(etConstant, 0, varSingle, 0x7FC00000).B},
    {"damage deep inside", TTreeBuilder().Header("x ").Op(opPLUS).Op(opMULT).Num(1).Plain(etConstant, 0, 7, 0).Num(3).B},
  };
  for (const Case& c : cases) ExpectInvalid(c.Bytes, c.Name);
}

// An impossible length or count fails where it is read, before anything is
// reserved for it or read after it.
TEST(Persistence, ImpossibleSizesFailWhereTheyAreRead) {
  // FailsAt is the position just behind the number that cannot be true. The text length ends at 1
  // + 4 = 5. A header with "x " takes 7 bytes; a string's length ends 13 bytes into its node, at
  // 20. A child count is judged only after the node's whole 25 bytes, at 32.
  struct Case { const char* Name; TBytes Bytes; int64_t FailsAt; };
  TTreeBuilder text;
  // Filled up to 100 bytes, so data does follow the length and the position shows that none of it
  // was read.
  text.U8(0).I32(2000000000).B.resize(100, 'x');
  TTreeBuilder value;
  value.Header("x ").U8(etString).I32(0).I32(varString).I32(2000000000).B.resize(100, 'x');
  TTreeBuilder count;
  count.Header("x ").Op(opPLUS, 2000000000).B.resize(100, 0);
  const Case cases[] = {
    {"text length", text.B, 5},
    {"value length", value.B, 7 + 13},
    {"child count", count.B, 7 + 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZEvaluator evaluator;
    auto stream = StreamOf(c.Bytes);
    EXPECT_THROW(evaluator.LoadFromStream(*stream), Exception);
    EXPECT_EQ(stream->GetPosition(), c.FailsAt);
  }
}

TEST(PersistenceNode, LoadsAndSavesItsOwnRecord) {
  // A node's record starts directly with its kind; the tag and the text belong to the evaluator's
  // format.
  const TBytes bytes = TTreeBuilder().Op(opMINUS).Num(4).Str(etVariable, 0, "v").B;
  TZExprNode node;
  auto stream = StreamOf(bytes);
  node.LoadFromStream(*stream);
  EXPECT_EQ(node.GetExprType(), etOperator);
  EXPECT_EQ(node.GetValue().IntValue(), opMINUS);
  ASSERT_EQ(node.GetArgs().Count(), 2);
  EXPECT_EQ(node.GetArgs().GetItem(1).GetValue().StrValue(), "v");
  TMemoryStream out;
  node.SaveToStream(out);
  EXPECT_EQ(out.GetData(), bytes);
  // A damaged record leaves the node as it was.
  stream = StreamOf(TTreeBuilder().Op(opPLUS).Num(1).B);
  // The operator announces two children and only one follows. The node must not take over the new
  // operator before all its children are there.
  EXPECT_THROW(node.LoadFromStream(*stream), Exception);
  EXPECT_EQ(node.GetValue().IntValue(), opMINUS);
  EXPECT_EQ(node.GetArgs().Count(), 2);
}

class PersistenceFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets a folder of its own, so the directory listings below show only what that test
    // made.
    FDir = TestSystem::MakeScratchFolder("tarvex_persistence_");
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string PathOf(const std::string& AName) const { return (FDir / AName).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDir))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so names are sorted before lists are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  static TBytes ReadFile(const std::string& APath) {
    // Reads the file without the library, and in binary mode, so that no system translates line
    // ends.
    std::ifstream file(APath, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::filesystem::path FDir;
};

TEST_F(PersistenceFile, SavesAndLoadsAFile) {
  TZEvaluator saved;
  saved.SetText("1+2");
  const std::string path = PathOf("tree.bin");
  saved.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), Save(saved));
  EXPECT_EQ(Entries(), std::vector<std::string>{"tree.bin"});  // no temporary left
  // Saving again replaces the file whole.
  saved.SetText("'a longer expression than before' + @x");
  saved.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), Save(saved));
  TZEvaluator loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.GetText(), "'a longer expression than before' + @x");
  EXPECT_EQ(Save(loaded), Save(saved));
}

TEST_F(PersistenceFile, AFailedSaveLeavesTheOldFileAlone) {
  TZEvaluator evaluator;
  evaluator.SetText("1+2");
  const std::string path = PathOf("tree.bin");
  evaluator.SaveToFile(path);
  const TBytes old = ReadFile(path);

  TZEvaluator empty;
  // There is no tree to save, so this must fail before the existing file is touched.
  EXPECT_THROW(empty.SaveToFile(path), Exception);
  EXPECT_EQ(ReadFile(path), old);

  // The rename cannot replace a directory: the temporary goes, the directory stays.
  std::filesystem::create_directory(PathOf("dir"));
  // A file inside makes the directory worth checking afterwards: it must survive the failed save.
  // The stream is a temporary object and closes at the end of its statement, before the save runs.
  std::filesystem::path inside = FDir / "dir" / "keep";
  std::ofstream(inside.string()) << "kept";
  EXPECT_THROW(evaluator.SaveToFile(PathOf("dir")), EFCreateError);
  EXPECT_TRUE(std::filesystem::exists(inside));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "tree.bin"}));

  try {
    // Here the folder is missing, so already the creation of a file fails, not just the final
    // rename.
    evaluator.SaveToFile(PathOf("missing/tree.bin"));
    ADD_FAILURE() << "saved";
  } catch (const EFCreateError& e) {
    // Named as the caller wrote it, not by the temporary's name.
    EXPECT_EQ(e.Message().rfind("Cannot create file \"" + PathOf("missing/tree.bin") + "\". ", 0), 0u)
        << e.Message();
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "tree.bin"}));
  EXPECT_EQ(ReadFile(path), old);
}

TEST_F(PersistenceFile, LoadingAMissingFileRaisesTheOpenError) {
  TZEvaluator evaluator;
  evaluator.SetText("1");
  // A missing file raises its own error type, apart from the plain Exception for damaged content.
  EXPECT_THROW(evaluator.LoadFromFile(PathOf("missing.bin")), EFOpenError);
  EXPECT_EQ(evaluator.GetText(), "1");
  ASSERT_NE(evaluator.GetExprTree(), nullptr);
}

// File names are UTF-8 on every system; the temporary beside the target
// and the rename over it use the same name.
TEST_F(PersistenceFile, NamesAreUtf8) {
  const std::u8string name = u8"B\u00e4ume \u20ac.bin";
  const std::u8string path8 = (FDir / name).u8string();
  // The name goes to the evaluator as UTF-8 bytes in a std::string, while the test checks the file
  // through a path made from char8_t text, which is UTF-8 on every system.
  const std::string path(path8.begin(), path8.end());
  TZEvaluator evaluator;
  evaluator.SetText("@x + 1");
  evaluator.SaveToFile(path);
  evaluator.SaveToFile(path);  // over the first
  EXPECT_TRUE(std::filesystem::is_regular_file(FDir / name));
  // One entry after two saves: the second went over the first, under the same name, and no
  // temporary stayed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), std::filesystem::directory_iterator()), 1);
  TZEvaluator loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Save(loaded), Save(evaluator));
}

TEST_F(PersistenceFile, ADamagedFileChangesNothing) {
  const std::string path = PathOf("bad.bin");
  // Addition needs two operands here and only one is stored, so the file ends in the middle of the
  // tree.
  const TBytes bytes = TTreeBuilder().Header("x ").Op(opPLUS).Num(1).B;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  TZEvaluator evaluator;
  evaluator.SetText("1");
  try {
    evaluator.LoadFromFile(path);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid file.");
  }
  // The text from before the load is still there, as with damaged streams.
  EXPECT_EQ(evaluator.GetText(), "1");
}

}  // namespace
}  // namespace Ev
