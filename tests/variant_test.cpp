/*
 * Pins down the behaviour of the Variant value type: its kinds, text sharing, arithmetic, logic,
 * ordering, text forms and conversions. Most checks are tables of rows. Apply or Relation runs one
 * operation on a row, Outcome turns a result or a raised exception into one string, and that
 * string is compared with the expected one, so values and errors can stand in the same table. The
 * allocation operators are replaced for the whole program, and tests read the counter before and
 * after a stretch of code to see what reached the heap. The decimal separator and the text limit
 * are shared settings, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "sanitized.h"
#include "tarvex/tarvex.h"

// Every allocation of this program is counted, so that a test can show that
// numbers never reach the heap.
namespace {
// Tests use the difference between two readings, since gtest and the standard library add to the
// total as well. It is atomic because any thread may allocate.
std::atomic<long> GAllocations{0};
}  // namespace

// GCC takes the replaced pair for a mismatch once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t ASize) {
  ++GAllocations;
  // malloc(0) may return null, which would be taken for exhausted memory here, so a request for 0
  // bytes asks for 1.
  if (void* p = std::malloc(ASize ? ASize : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* APointer) noexcept { std::free(APointer); }
// The compiler may call this form when it knows the size. It has to be replaced together with the
// others, so that memory from malloc goes back through free.
void operator delete(void* APointer, std::size_t) noexcept { std::free(APointer); }
#pragma GCC diagnostic pop

namespace Ev {
namespace {

Variant I(int32_t AValue) { return VarFromInt(AValue); }
Variant D(double AValue) { return VarFromReal(AValue); }
Variant S(std::string AValue) { return VarFromLStr(std::move(AValue)); }
Variant B(bool AValue) { return VarFromBool(AValue); }
// For example, C(15000) is 1.5 and C(1) is 0.0001, the smallest step.
Variant C(int64_t AScaled) { return VarFromCurr(Currency{AScaled}); }  // value times 10,000
const Variant N = Null;
const Variant E = Unassigned;

// As scaled values these limits stand for 922337203685477.5807 and -922337203685477.5808.
constexpr int64_t CurrMax = std::numeric_limits<int64_t>::max();
constexpr int64_t CurrMin = std::numeric_limits<int64_t>::min();
const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// "Kind text" for a value, so that one string tells kind and value.
std::string Describe(const Variant& AValue) {
  // Null and Empty both convert to an empty text, so they are given words of their own before the
  // general form is used.
  if (VarIsNull(AValue)) return "Null";
  if (VarIsEmpty(AValue)) return "Empty";
  return std::string(VarTypeName(VarType(AValue))) + " " + VarToStr(AValue);
}

// The outcome of a call: its value described, or "Class: message".
template <typename F>
std::string Outcome(F AFunction) {
  // Handlers are tried in order, so the general Exception has to come last or it would take the
  // more specific classes derived from it. An exception that matches none of them passes through,
  // and gtest then reports the test as failed.
  try {
    return AFunction();
  } catch (const EVariantError& e) {
    return "EVariantError: " + e.Message();
  } catch (const EZeroDivide& e) {
    return "EZeroDivide: " + e.Message();
  } catch (const EOverflow& e) {
    return "EOverflow: " + e.Message();
  } catch (const EOutOfMemory& e) {
    return "EOutOfMemory: " + e.Message();
  } catch (const Exception& e) {
    return "Exception: " + e.Message();
  }
}

enum TTestOp { Plus, Minus, Times, Over, And, Or, Xor };
// Indexed by TTestOp, so the order here must follow the enumeration.
const char* const OpText[] = {"+", "-", "*", "/", "AND", "OR", "XOR"};

std::string Apply(const Variant& A, TTestOp AOp, const Variant& B) {
  return Outcome([&] {
    // The operations write their result into the left operand. Working on a copy leaves the row's
    // own value as it was for the failure message.
    Variant r = A;
    switch (AOp) {
      case Plus: VarAdd(r, B); break;
      case Minus: VarSub(r, B); break;
      case Times: VarMul(r, B); break;
      case Over: VarRDiv(r, B); break;
      case And: VarAnd(r, B); break;
      case Or: VarOr(r, B); break;
      case Xor: VarXor(r, B); break;
    }
    return Describe(r);
  });
}

// One table row for both ExpectRows and ExpectOrder. Expected holds the full string made by
// Outcome, which is either a kind and value or an exception class and message.
struct TBinaryCase {
  Variant A;
  TTestOp Op;
  Variant B;
  const char* Expected;
};

void ExpectRows(std::initializer_list<TBinaryCase> ARows) {
  for (const TBinaryCase& row : ARows)
    EXPECT_EQ(Apply(row.A, row.Op, row.B), row.Expected)
        << Describe(row.A) << " " << OpText[row.Op] << " " << Describe(row.B);
}

// The expected errors that many rows share, written with the class name in front just as Outcome
// writes it.
const char* const StringToDouble =
    "EVariantError: Could not convert variant of type (String) into type (Double)";
const char* const StringToBoolean =
    "EVariantError: Could not convert variant of type (String) into type (Boolean)";
const char* const DoubleToInteger =
    "EVariantError: Could not convert variant of type (Double) into type (Integer)";
const char* const DivisionByZero = "EZeroDivide: Division by zero";
const char* const FloatOverflow = "EOverflow: Floating point overflow";
const char* const CurrencyOverflow = "EOverflow: Currency overflow";

// Runs a block with another decimal separator, restoring it after.
class SeparatorScope {
public:
  // The old separator is saved in the initializer list, which runs before the body sets the new
  // one.
  explicit SeparatorScope(char ASeparator) : FSaved(GetDecimalSeparator()) { SetDecimalSeparator(ASeparator); }
  ~SeparatorScope() { SetDecimalSeparator(FSaved); }

private:
  char FSaved;
};

class VariantTest : public ::testing::Test {
protected:
  // gtest builds a new fixture for each test, so every test of this class starts with a point. A
  // scope opened inside a test body ends before this one, so nested settings are undone in the
  // right order.
  SeparatorScope FPoint{'.'};
};

// ---- Layout and kinds ----

static_assert(sizeof(Variant) == 16);

TEST_F(VariantTest, FactoriesGiveTheirKinds) {
  struct Row { Variant Value; TVarType Kind; const char* Name; };
  const Row rows[] = {
    {E, varEmpty, "Empty"}, {N, varNull, "Null"}, {VarFromSmallint(1), varSmallint, "Smallint"},
    {I(1), varInteger, "Integer"}, {VarFromSingle(1), varSingle, "Single"}, {D(1), varDouble, "Double"},
    {C(1), varCurrency, "Currency"}, {VarFromOleStr("w"), varOleStr, "OleStr"},
    {B(true), varBoolean, "Boolean"}, {VarFromByte(1), varByte, "Byte"}, {S("s"), varString, "String"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VarType(row.Value), row.Kind);
    EXPECT_STREQ(VarTypeName(row.Kind), row.Name);
  }
  EXPECT_TRUE(VarIsEmpty(Unassigned));
  EXPECT_FALSE(VarIsEmpty(Null));
  EXPECT_TRUE(VarIsNull(Null));
  // A null pointer is accepted and gives an empty text; the next line shows that the kind is
  // String, not Null.
  EXPECT_EQ(VarToStr(VarFromPStr(nullptr)), "");
  EXPECT_EQ(VarType(VarFromPStr("x")), varString);
}

TEST_F(VariantTest, NumbersAndTextCopiesNeverAllocate) {
  const Variant text = S("some text");
  // Read after the text was made, so its own buffer is not counted; the later copy has to share
  // it.
  const long before = GAllocations;
  // d goes from 1.5 to 3.5 and then, times 2147483647, to 7516192764.5, the value that is moved
  // out and checked at the end.
  Variant d = D(1.5), i = I(2147483647), c = C(15000), b = B(true);
  VarAdd(d, D(2));
  VarMul(d, i);
  VarAdd(i, I(1));  // leaves 32 bits: becomes a Double
  // c goes from 1.5 to 1.25, divided by 3 to 0.4167, and squared to 0.1736, rounded to four places
  // at each step.
  VarSub(c, D(0.25));
  VarRDiv(c, I(3));
  VarMul(c, c);
  // b runs through other kinds: TRUE AND 6 is 6, NOT 6 is -7, -7 OR Null is Null, and Null plus
  // Empty stays Null.
  VarAnd(b, I(6));
  VarNot(b);
  VarOr(b, N);
  VarAdd(b, E);
  int sum = VarCmp(c, D(0.1)) + VarCmp(i, d) + VarCmp(N, I(1)) + VarToInt(D(2.5)) + VarToInt(c);
  const Variant copy = text;
  Variant moved = std::move(d);
  sum += VarCmp(copy, text);
  // Checked before the calls to Describe, which build strings and may allocate.
  EXPECT_EQ(GAllocations - before, 0);
  EXPECT_EQ(Describe(c), "Currency 0.1736");
  EXPECT_EQ(Describe(moved), "Double 7516192764.5");
  EXPECT_NE(sum, 1000);  // keeps the comparisons
}

// A handler answering with the factory, as hosts write it: a text it holds
// is copied straight into a kept buffer, so that answering again allocates
// nothing, however long the text (up to the kept size); the host's text
// stays, a temporary moves in.
TEST_F(VariantTest, TextFactoryCopiesAHeldTextOnce) {
  const std::string held(200, 'h');
  Variant answer;
  // Warm-up rounds, so that whatever buffer is going to be kept exists before the counting starts.
  for (int i = 0; i < 3; ++i) {
    VarClr(answer);
    answer = VarFromLStr(held);
  }
  const long before = GAllocations;
  for (int i = 0; i < 100; ++i) {
    // The argument below is built before the assignment lets go of the old value. Without this
    // call the old and the new text would exist at the same time, and the old buffer could not
    // serve for the new one.
    VarClr(answer);
    answer = VarFromLStr(held);
  }
  // AddressSanitizer builds keep no buffers: each answer is a holder and its text.
  EXPECT_EQ(GAllocations - before, AddressSanitized ? 200 : 0);
  EXPECT_EQ(answer.StrValue(), held);
  EXPECT_EQ(held.size(), 200u);
  std::string temporary(300, 't');
  answer = VarFromLStr(std::move(temporary));
  EXPECT_EQ(answer.StrValue(), std::string(300, 't'));
  EXPECT_EQ(VarType(VarFromLStr("literal")), varString);
  EXPECT_EQ(VarType(VarFromOleStr(held)), varOleStr);
}

// ---- Copies share a text; writing copies it first ----

TEST_F(VariantTest, CopiesShareTextAndAppendingCopiesOnWrite) {
  const Variant original = S("abc");
  Variant copy = original;
  EXPECT_EQ(&copy.StrValue(), &original.StrValue());  // one buffer, two handles
  // Text is shared by both handles at this point, so the append has to give copy a buffer of its
  // own; original must keep "abc".
  VarAdd(copy, S("d"));
  EXPECT_EQ(original.StrValue(), "abc");
  EXPECT_EQ(copy.StrValue(), "abcd");
  const std::string* own = &copy.StrValue();
  EXPECT_EQ(&copy.MutableStr(), own);  // sole holder: no copy
  VarAdd(copy, S("e"));
  EXPECT_EQ(copy.StrValue(), "abcde");
}

// The evaluator's shape: the left operand shares a constant's text; joining
// makes one new buffer of the joined size, not a copy that then grows.
TEST_F(VariantTest, JoiningASharedTextAllocatesOnce) {
  // Texts of 100 characters do not fit into the string object itself in the common standard
  // libraries, so each buffer shows up in the count. Copying the left text first and then growing
  // it would cost a third allocation.
  const Variant constant = S(std::string(100, 'a')), right = S(std::string(100, 'b'));
  Variant left = constant;
  const long before = GAllocations;
  VarAdd(left, right);
  EXPECT_EQ(GAllocations - before, 2);  // the counted holder and its text
  EXPECT_EQ(left.StrValue(), std::string(100, 'a') + std::string(100, 'b'));
  EXPECT_EQ(constant.StrValue(), std::string(100, 'a'));
}

TEST_F(VariantTest, MoveLeavesEmptyAndAssignmentReleases) {
  Variant a = S("text");
  Variant b = std::move(a);
  EXPECT_TRUE(VarIsEmpty(a));
  EXPECT_EQ(b.StrValue(), "text");
  // The reference names the same object, so the next line assigns b to itself. Releasing the old
  // text before taking the new one would lose it.
  const Variant& alias = b;
  b = alias;  // self-assignment keeps the text
  EXPECT_EQ(b.StrValue(), "text");
  Variant& same = b;
  b = std::move(same);  // and so does moving into itself
  EXPECT_EQ(b.StrValue(), "text");
  Variant c = b;
  b = I(7);  // releases one reference; c still holds the text
  EXPECT_EQ(c.StrValue(), "text");
  VarClr(c);
  EXPECT_TRUE(VarIsEmpty(c));
  Variant d;
  VarCopy(d, S("x"));
  // The same hazard through VarCopy: source and target are one variant, and the text must survive.
  VarCopy(d, d);
  EXPECT_EQ(d.StrValue(), "x");
}

TEST_F(VariantTest, AppendingToItselfDoublesTheText) {
  Variant a = S("ab");
  // Source and target are the same buffer here, so the append must not read from a text that it
  // has already moved or changed.
  VarAdd(a, a);
  EXPECT_EQ(a.StrValue(), "abab");
  Variant shared = a;
  // Now both operands are the same variant and its text is shared as well. The left side has to
  // leave the shared buffer while the right side still reads "abab" from it; shared keeps that
  // text.
  VarAdd(a, a);
  EXPECT_EQ(a.StrValue(), "abababab");
  EXPECT_EQ(shared.StrValue(), "abab");
}

TEST_F(VariantTest, TextsHoldEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  Variant a = S(all);
  // The explicit length is needed, because a plain literal would end at its zero byte. The joined
  // text has 258 bytes, and no zero byte may cut it short.
  VarAdd(a, S(std::string("\0z", 2)));
  EXPECT_EQ(a.StrValue(), all + std::string("\0z", 2));
  EXPECT_EQ(VarToLStr(a), a.StrValue());
}

TEST_F(VariantTest, ConcatenationBeyondTheTextLimitRaises) {
  // The limit applies beyond this test, so it is saved here and put back below. ExpectRows turns
  // the expected error into text instead of letting it out, so the restoring line is reached.
  const std::size_t saved = GetMaxTextLength();
  SetMaxTextLength(5);
  // Five characters just meet the limit and are accepted; the sixth raises.
  ExpectRows({{S("abc"), Plus, S("de"), "String abcde"},
              {S("abc"), Plus, S("def"), "EOutOfMemory: Out of memory"}});
  SetMaxTextLength(saved);
}

// ---- Arithmetic ----

TEST_F(VariantTest, NullInArithmeticGivesNull) {
  // Null is looked at before anything else: Null / 0 does not raise, and Null * "abc" does not try
  // to read the text as a number.
  ExpectRows({
    {N, Plus, I(1), "Null"}, {I(1), Minus, N, "Null"}, {N, Times, S("abc"), "Null"},
    {N, Over, I(0), "Null"}, {I(0), Over, N, "Null"}, {N, Plus, N, "Null"},
    {E, Plus, N, "Null"}, {S("a"), Plus, N, "Null"}, {C(10000), Times, N, "Null"},
  });
}

TEST_F(VariantTest, EmptyActsAsZeroTheEmptyTextOrFalse) {
  // Empty takes its meaning from the other operand: 0 beside numbers, "" beside a text under plus,
  // FALSE beside a Boolean. Two Empties give Integer 0. Negating the lowest Integer, 0 -
  // (-2147483648), leaves 32 bits and so becomes a Double.
  ExpectRows({
    {E, Plus, D(5), "Double 5"}, {E, Minus, D(5), "Double -5"}, {E, Times, D(5), "Double 0"},
    {I(7), Plus, E, "Integer 7"}, {E, Minus, I(7), "Integer -7"},
    {E, Minus, I(-2147483647 - 1), "Double 2147483648"},
    {E, Plus, C(15000), "Currency 1.5"}, {E, Plus, S("ab"), "String ab"}, {S("ab"), Plus, E, "String ab"},
    {E, Plus, B(true), "Integer -1"}, {B(false), Plus, E, "Integer 0"},
    {E, Plus, E, "Integer 0"}, {E, Minus, E, "Integer 0"}, {E, Times, E, "Integer 0"},
    {E, Over, I(4), "Double 0"}, {E, Over, E, DivisionByZero}, {I(4), Over, E, DivisionByZero},
    // where a text is read as a number, Empty is 0
    {E, Minus, S("5"), "Double -5"}, {S("5"), Times, E, "Double 0"},
  });
  EXPECT_EQ(VarToInt(E), 0);
  EXPECT_EQ(VarToReal(E), 0.0);
  EXPECT_EQ(VarToStr(E), "");
  EXPECT_EQ(VarToLStr(E), "");
  EXPECT_FALSE(VarToBool(E));
  EXPECT_EQ(VarToCurr(E), Currency{0});
}

TEST_F(VariantTest, TextsJoinUnderPlusAndAreReadAsNumbersOtherwise) {
  // Plus joins when both sides are texts, so "5" + "3" is "53"; beside a number the text is read
  // as one, and "5" + 3 is Double 8. Blanks, tabs and line ends around a number are skipped, but
  // an empty text, a lone point, $10, inf and nan are refused. A number too large for a Double,
  // such as 1e400, is a conversion error and not an overflow. Beside a Currency the result is
  // Currency.
  ExpectRows({
    {S("ab"), Plus, S("cd"), "String abcd"}, {S(""), Plus, S(""), "String "},
    {S("5"), Plus, S("3"), "String 53"}, {S("5"), Minus, S("3"), "Double 2"},
    {S("2"), Times, S("3"), "Double 6"}, {S("1"), Over, S("4"), "Double 0.25"},
    {S("5"), Plus, I(3), "Double 8"}, {I(3), Minus, S("5"), "Double -2"},
    {S(" 1.5 "), Plus, I(1), "Double 2.5"}, {S("\t2\n"), Plus, I(0), "Double 2"},
    {S(".5"), Plus, I(0), "Double 0.5"}, {S("1."), Plus, I(0), "Double 1"},
    {S("-.5"), Plus, I(0), "Double -0.5"}, {S("+2"), Plus, I(0), "Double 2"},
    {S("1e3"), Plus, I(0), "Double 1000"}, {S("1E-2"), Times, I(1), "Double 0.01"},
    {S("5"), Plus, B(true), "Double 4"}, {S("5"), Plus, C(15000), "Currency 6.5"},
    {VarFromOleStr("2"), Times, I(2), "Double 4"}, {VarFromOleStr("a"), Plus, S("b"), "OleStr ab"},
    {S("abc"), Plus, I(1), StringToDouble}, {S(""), Plus, I(1), StringToDouble},
    {S("."), Plus, I(1), StringToDouble}, {S("1,5"), Plus, I(1), StringToDouble},
    {S("1e400"), Plus, I(1), StringToDouble}, {S("-1e400"), Plus, D(1), StringToDouble},
    {S("$10"), Plus, I(1), StringToDouble}, {S("1 2"), Plus, I(1), StringToDouble},
    {S("ab"), Minus, S("cd"), StringToDouble}, {S("inf"), Plus, I(1), StringToDouble},
    {S("nan"), Plus, I(1), StringToDouble}, {S("TRUE"), Plus, I(1), StringToDouble},
  });
}

TEST_F(VariantTest, TextsFollowTheDecimalSeparator) {
  SeparatorScope comma(',');
  // The separator governs both directions: "1,5" is read and written back with a comma, while
  // "1.5" is no longer a number.
  ExpectRows({
    {S("1,5"), Plus, I(0), "Double 1,5"}, {S(",5"), Plus, I(0), "Double 0,5"},
    {S("1.5"), Plus, I(0), StringToDouble},
  });
  EXPECT_EQ(VarToStr(C(15000)), "1,5");
  EXPECT_EQ(VarToStr(VarFromSingle(0.1f)), "0,1");
}

TEST_F(VariantTest, IntegersStayIntegerUntilTheyLeave32Bits) {
  // Results that fit stay Integer, down to -65536 * 32768, which is exactly -2147483648. Smaller
  // kinds widen first, so Smallint 32767 + 1 is Integer 32768. Division gives a Double even when
  // it comes out even, as with 6 / 3.
  ExpectRows({
    {I(1), Plus, I(2), "Integer 3"}, {I(2147483647), Plus, I(1), "Double 2147483648"},
    {I(-2147483647 - 1), Minus, I(1), "Double -2147483649"},
    {I(65536), Times, I(65536), "Double 4294967296"}, {I(-65536), Times, I(32768), "Integer -2147483648"},
    {I(7), Over, I(2), "Double 3.5"}, {I(6), Over, I(3), "Double 2"},
    {I(1), Plus, D(0.5), "Double 1.5"}, {VarFromSmallint(-3), Plus, VarFromByte(200), "Integer 197"},
    {VarFromSmallint(32767), Plus, VarFromSmallint(1), "Integer 32768"},
    {VarFromSingle(0.5f), Plus, I(1), "Double 1.5"},
  });
  Variant big = I(2147483647);
  VarMul(big, I(2147483647));
  // The exact square needs more than the 53 bits a double holds. The literal is rounded to the
  // same double, so the two still compare equal.
  EXPECT_EQ(big.DoubleValue(), 4611686014132420609.0);
}

TEST_F(VariantTest, BooleansCountMinusOneAndZero) {
  // TRUE counts as -1 and FALSE as 0, hence 5 - TRUE is 6 and TRUE * TRUE is Integer 1. Dividing
  // by FALSE is dividing by zero.
  ExpectRows({
    {B(true), Plus, B(true), "Integer -2"}, {B(true), Plus, I(1), "Integer 0"},
    {B(false), Plus, D(2.5), "Double 2.5"}, {B(true), Times, B(true), "Integer 1"},
    {B(true), Over, B(true), "Double 1"}, {I(5), Minus, B(true), "Integer 6"},
    {B(true), Over, B(false), DivisionByZero},
    // beside a Double, both orders
    {D(2.5), Plus, B(true), "Double 1.5"}, {B(true), Minus, D(0.5), "Double -1.5"},
    {D(2.5), Times, B(true), "Double -2.5"}, {D(2.5), Over, B(true), "Double -2.5"},
    {B(false), Over, D(4), "Double 0"}, {D(2.5), Over, B(false), DivisionByZero},
    {I(3), Over, B(true), "Double -3"}, {B(true), Times, I(7), "Integer -7"},
  });
}

TEST_F(VariantTest, CurrencyStaysExact) {
  // One Currency operand makes the result Currency, whichever side it is on. Take C(3) * 0.5:
  // three units times a half is 1.5 units, which rounds to the even 2, or 0.0002. The Double
  // 0.00015 lies just below 1.5 units and gives 1, while 0.00025 lies just above 2.5 and gives 3.
  // An infinite operand counts as overflow, but NaN fails as a conversion.
  ExpectRows({
    {C(15000), Plus, I(1), "Currency 2.5"}, {C(15000), Plus, D(0.1), "Currency 1.6"},
    {D(0.1), Plus, C(15000), "Currency 1.6"}, {C(1), Minus, C(2), "Currency -0.0001"},
    {C(10000), Over, I(8), "Currency 0.125"}, {C(10000), Over, C(30000), "Currency 0.3333"},
    {C(20000), Over, I(3), "Currency 0.6667"}, {I(1), Over, C(30000), "Currency 0.3333"},
    {C(15000), Times, C(15000), "Currency 2.25"}, {C(15000), Times, B(true), "Currency -1.5"},
    // halves go to the even neighbour
    {C(1), Times, D(0.5), "Currency 0"}, {C(3), Times, D(0.5), "Currency 0.0002"},
    {C(1), Over, I(2), "Currency 0"}, {C(3), Over, I(2), "Currency 0.0002"},
    {C(-3), Over, I(2), "Currency -0.0002"},
    // a Double is first rounded on its exact binary value
    {C(0), Plus, D(0.03125), "Currency 0.0312"}, {C(0), Plus, D(0.09375), "Currency 0.0938"},
    {C(0), Minus, D(0.03125), "Currency -0.0312"}, {C(0), Plus, D(0.00015), "Currency 0.0001"},
    {C(0), Plus, D(0.00025), "Currency 0.0003"}, {C(0), Plus, I(2147483647), "Currency 2147483647"},
    {C(CurrMax), Plus, C(0), "Currency 922337203685477.5807"},
    {C(CurrMax), Plus, C(1), CurrencyOverflow}, {C(CurrMin), Minus, C(1), CurrencyOverflow},
    {C(CurrMax), Times, I(2), CurrencyOverflow}, {C(CurrMax), Over, D(0.5), CurrencyOverflow},
    {C(10000), Plus, D(1e15), CurrencyOverflow}, {C(0), Plus, D(1e300), CurrencyOverflow},
    {C(0), Plus, D(Inf), CurrencyOverflow},
    {C(10000), Over, I(0), DivisionByZero}, {C(10000), Over, C(0), DivisionByZero},
    {C(10000), Over, D(0.00001), DivisionByZero},  // the divisor rounds to 0.0000
    {C(0), Plus, D(NaN), "EVariantError: Could not convert variant of type (Double) into type (Currency)"},
  });
  // The lowest value has no positive counterpart in 64 bits, so its text cannot be made by simply
  // negating it.
  EXPECT_EQ(Apply(C(CurrMin), Plus, C(0)), "Currency -922337203685477.5808");
}

TEST_F(VariantTest, DivisionByZeroRaisesWhateverTheKinds) {
  // The divisor is tested by value, so -0.0, FALSE and the text "0" all count as zero. The test
  // comes before any look at the dividend, which is why NaN / 0 reports the division.
  ExpectRows({
    {I(1), Over, I(0), DivisionByZero}, {I(0), Over, I(0), DivisionByZero},
    {D(1), Over, D(0), DivisionByZero}, {D(0), Over, D(0), DivisionByZero},
    {D(1), Over, D(-0.0), DivisionByZero}, {I(5), Over, B(false), DivisionByZero},
    {I(5), Over, S("0"), DivisionByZero}, {D(NaN), Over, D(0), DivisionByZero},
  });
}

TEST_F(VariantTest, NoInfinityOrNanBecomesAValue) {
  // An infinite or NaN result raises, also when an operand was already infinite or NaN. Underflow
  // is no error: 1e-300 * 1e-300 gives 0, and adding 1 to 1e308 changes nothing.
  ExpectRows({
    {D(1e308), Plus, D(1e308), FloatOverflow}, {D(-1e308), Minus, D(1e308), FloatOverflow},
    {D(1e308), Times, D(10), FloatOverflow}, {D(1e300), Over, D(1e-300), FloatOverflow},
    {D(1e308), Times, I(10), FloatOverflow}, {S("1e308"), Times, S("1e308"), FloatOverflow},
    {D(Inf), Plus, I(1), FloatOverflow}, {D(NaN), Plus, D(1), FloatOverflow},
    {D(Inf), Minus, D(Inf), FloatOverflow},
    {D(1e-300), Times, D(1e-300), "Double 0"}, {D(1e308), Plus, D(1), "Double 1E308"},
  });
}

// ---- Logic ----

enum TTruth { T, F, U };  // TRUE, FALSE, Null
Variant Truth(TTruth AValue) { return AValue == U ? Null : B(AValue == T); }
const char* TruthText(TTruth AValue) { return AValue == U ? "Null" : AValue == T ? "Boolean TRUE" : "Boolean FALSE"; }

TEST_F(VariantTest, ThreeValuedTruthTables) {
  struct Row { TTruth A, B, And, Or, Xor; };
  // Read a row as the two operands, then AND, OR and XOR. FALSE decides an AND and TRUE decides an
  // OR even beside Null; XOR with a Null operand is Null throughout.
  const Row rows[] = {
    {T, T, T, T, F}, {T, F, F, T, T}, {T, U, U, T, U},
    {F, T, F, T, T}, {F, F, F, F, F}, {F, U, F, U, U},
    {U, T, U, T, U}, {U, F, F, U, U}, {U, U, U, U, U},
  };
  for (const Row& row : rows) {
    ExpectRows({{Truth(row.A), And, Truth(row.B), TruthText(row.And)},
                {Truth(row.A), Or, Truth(row.B), TruthText(row.Or)},
                {Truth(row.A), Xor, Truth(row.B), TruthText(row.Xor)}});
  }
  for (TTruth value : {T, F, U}) {
    Variant v = Truth(value);
    VarNot(v);
    EXPECT_EQ(Describe(v), TruthText(value == U ? U : value == T ? F : T));
  }
}

TEST_F(VariantTest, NullBesideNumbersAndTexts) {
  // Beside Null, AND is settled by a value of 0 and OR by -1, which has all bits set; 5 settles
  // neither, so the result is Null. Doubles are rounded first, so 0.4 counts as 0. The result
  // takes its kind from the operand that settled it. XOR with Null does not read the other side,
  // so "abc" raises under AND but not under XOR.
  ExpectRows({
    {N, And, I(0), "Integer 0"}, {I(0), And, N, "Integer 0"}, {N, And, I(5), "Null"},
    {N, Or, I(-1), "Integer -1"}, {I(-1), Or, N, "Integer -1"}, {N, Or, I(5), "Null"},
    {N, And, D(0.4), "Integer 0"}, {N, Or, D(-1), "Integer -1"},
    {N, And, S("FALSE"), "Boolean FALSE"}, {N, Or, S(" true "), "Boolean TRUE"},
    {N, And, S("0"), "Integer 0"}, {N, And, S("TRUE"), "Null"},
    {N, And, E, "Integer 0"}, {N, Or, E, "Null"},
    {N, Xor, I(0), "Null"}, {N, Xor, S("abc"), "Null"}, {I(0), Xor, N, "Null"},
    {N, And, S("abc"), StringToBoolean},
  });
}

TEST_F(VariantTest, LogicOnNumbersIsBitwise) {
  // 12 AND 10 is binary 1100 AND 1010, so 1000, or 8. TRUE beside a number is -1 with all bits
  // set, so TRUE AND 6 is 6. Fractions are rounded half to even first: 3.5 becomes 4, and
  // 2147483647.5 becomes 2147483648, which no longer fits. The result is Boolean when both sides
  // are truth values, where Empty beside a Boolean or a truth word counts as one.
  ExpectRows({
    {I(12), And, I(10), "Integer 8"}, {I(12), Or, I(10), "Integer 14"}, {I(12), Xor, I(10), "Integer 6"},
    {B(true), And, I(6), "Integer 6"}, {B(false), Or, I(6), "Integer 6"}, {I(6), And, B(true), "Integer 6"},
    {D(2.5), And, I(7), "Integer 2"}, {D(3.5), And, I(7), "Integer 4"}, {D(-0.5), Or, I(0), "Integer 0"},
    {C(25000), And, I(7), "Integer 2"}, {C(35000), And, I(7), "Integer 4"},
    {I(6), And, S("TRUE"), "Integer 6"}, {S("12"), And, I(10), "Integer 8"}, {S("2.5"), Or, I(0), "Integer 2"},
    {S("true"), And, S("FALSE"), "Boolean FALSE"}, {S(" True "), Or, B(false), "Boolean TRUE"},
    {VarFromSmallint(3), Xor, VarFromByte(1), "Integer 2"},
    {E, And, B(true), "Boolean FALSE"}, {E, Or, B(true), "Boolean TRUE"}, {B(false), Xor, E, "Boolean FALSE"},
    {E, Or, I(6), "Integer 6"}, {E, And, E, "Integer 0"}, {E, Or, S("TRUE"), "Boolean TRUE"},
    {S("abc"), And, I(1), StringToBoolean}, {S(""), Or, B(true), StringToBoolean},
    {D(1e10), And, I(1), DoubleToInteger}, {D(2147483647.5), Or, I(0), DoubleToInteger},
    {D(NaN), Or, I(0), DoubleToInteger},
    {S("1e10"), And, I(1), "EVariantError: Could not convert variant of type (String) into type (Integer)"},
    {C(CurrMax), And, I(1), "EVariantError: Could not convert variant of type (Currency) into type (Integer)"},
  });
}

TEST_F(VariantTest, NotOnEveryKind) {
  struct Row { Variant Value; const char* Expected; };
  // On numbers NOT x is -x - 1, so 5 gives -6. Byte 255 gives -256, because it is widened before
  // its bits are turned. A text counts as a Boolean or as a number according to what it holds.
  const Row rows[] = {
    {I(5), "Integer -6"}, {I(0), "Integer -1"}, {I(-1), "Integer 0"}, {E, "Integer -1"}, {N, "Null"},
    {B(true), "Boolean FALSE"}, {S("false"), "Boolean TRUE"}, {S("5"), "Integer -6"},
    {D(2.5), "Integer -3"}, {VarFromByte(255), "Integer -256"}, {S("x"), StringToBoolean},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Outcome([&] { Variant v = row.Value; VarNot(v); return Describe(v); }), row.Expected)
        << Describe(row.Value);
}

// ---- Ordering ----

std::string Relation(const Variant& A, const Variant& B) {
  return Outcome([&]() -> std::string {
    switch (VarCmp(A, B)) {
      case vrLessThan: return "<";
      case vrEqual: return "=";
      case vrGreaterThan: return ">";
      // Taken for any answer that is not one of the three relations, as with Null beside a number
      // or with NaN.
      default: return "unordered";
    }
  });
}

// Takes the rows of the arithmetic tables, but ignores Op; the Plus in the rows below merely fills
// the field.
void ExpectOrder(std::initializer_list<TBinaryCase> ARows) {
  for (const TBinaryCase& row : ARows)
    EXPECT_EQ(Relation(row.A, row.B), row.Expected) << Describe(row.A) << " vs " << Describe(row.B);
}

TEST_F(VariantTest, NullEqualsOnlyNull) {
  // Unordered is neither less, equal nor greater. Even Empty, "" and FALSE are not equal to Null,
  // and "abc" beside Null is not converted, so nothing raises.
  ExpectOrder({
    {N, Plus, N, "="}, {N, Plus, I(1), "unordered"}, {I(1), Plus, N, "unordered"},
    {N, Plus, E, "unordered"}, {E, Plus, N, "unordered"}, {N, Plus, S(""), "unordered"},
    {N, Plus, B(false), "unordered"}, {N, Plus, S("abc"), "unordered"},
  });
}

TEST_F(VariantTest, TextsCompareByteByByte) {
  // Bytes count as unsigned, so \x80 comes after "z". A zero byte is compared like any other and
  // does not end the text, which is why these literals are given with their length. A prefix comes
  // before the longer text, and "10" before "9" because no number is read here.
  ExpectOrder({
    {S("a"), Plus, S("b"), "<"}, {S("A"), Plus, S("a"), "<"}, {S("ab"), Plus, S("a"), ">"},
    {S(""), Plus, S("a"), "<"}, {S("abc"), Plus, S("abc"), "="}, {S("\x80"), Plus, S("z"), ">"},
    {S(std::string("a\0b", 3)), Plus, S("a"), ">"}, {S(std::string("a\0", 2)), Plus, S("a\x01"), "<"},
    {S("10"), Plus, S("9"), "<"}, {E, Plus, S(""), "="}, {E, Plus, S("a"), "<"}, {S("a"), Plus, E, ">"},
    {VarFromOleStr("a"), Plus, S("a"), "="},
  });
}

TEST_F(VariantTest, NumbersCompareByExactValue) {
  // Neither side is rounded to the kind of the other, unlike in Currency arithmetic. C(1000) is
  // exactly 0.1, while the double 0.1 lies slightly above it, so the answer is "<"; the next
  // smaller double lies below it and gives ">". In the same way 1e-300 is still greater than
  // Currency 0.
  ExpectOrder({
    {I(1), Plus, D(1.0), "="}, {I(2147483647), Plus, D(2147483647.0), "="},
    {I(1), Plus, D(1.0000000000000002), "<"}, {D(-0.0), Plus, I(0), "="},
    {VarFromSingle(0.1f), Plus, D(0.1), ">"}, {VarFromSmallint(-5), Plus, VarFromByte(5), "<"},
    {C(1000), Plus, D(0.1), "<"}, {D(0.1), Plus, C(1000), ">"},
    {C(1000), Plus, D(0.09999999999999999), ">"}, {C(-1000), Plus, D(-0.1), ">"},
    {C(10000), Plus, D(1), "="}, {C(5000), Plus, D(0.5), "="}, {C(0), Plus, D(-0.0), "="},
    {C(0), Plus, D(1e-300), "<"}, {C(0), Plus, D(-1e-300), ">"},
    {C(CurrMax), Plus, D(1e300), "<"}, {C(CurrMin), Plus, D(-1e300), ">"},
    {C(CurrMax), Plus, D(922337203685477.5807), "<"},  // the double is ...477.625
    {C(30000), Plus, I(3), "="}, {I(4), Plus, C(30000), ">"}, {C(1), Plus, B(false), ">"},
    {D(NaN), Plus, I(1), "unordered"}, {C(0), Plus, D(NaN), "unordered"}, {D(NaN), Plus, D(NaN), "unordered"},
    {D(Inf), Plus, C(CurrMax), ">"},
    {E, Plus, I(0), "="}, {E, Plus, I(-1), ">"}, {E, Plus, D(0.5), "<"},
  });
}

TEST_F(VariantTest, TextsBesideNumbersAreReadAsNumbers) {
  // With a number on one side "10" is greater than 9, the opposite of comparing them as texts. The
  // text "0.1" becomes a Double and not a Currency, so it is greater than Currency 0.1.
  ExpectOrder({
    {S("10"), Plus, I(9), ">"}, {S(" 10 "), Plus, D(10), "="}, {I(2), Plus, S("1e1"), "<"},
    {S("0.1"), Plus, C(1000), ">"}, {S("abc"), Plus, I(1), StringToDouble},
  });
}

TEST_F(VariantTest, BooleansCompare) {
  // Two Booleans order FALSE before TRUE, although beside a number TRUE counts as -1 and is less
  // than 1. Beside a text the text is read as a truth value: "2" is not zero, so it equals TRUE,
  // and "0" is FALSE.
  ExpectOrder({
    {B(false), Plus, B(true), "<"}, {B(true), Plus, B(true), "="},
    {B(true), Plus, I(1), "<"}, {B(true), Plus, I(-1), "="}, {B(false), Plus, D(0), "="},
    {B(true), Plus, C(-10000), "="},
    {B(true), Plus, S("true"), "="}, {B(false), Plus, S(" TRUE "), "<"}, {B(true), Plus, S("0"), ">"},
    {S("2"), Plus, B(true), "="}, {B(true), Plus, E, ">"}, {B(false), Plus, E, "="},
    {B(true), Plus, S("x"), StringToBoolean},
  });
}

// ---- Text forms ----

TEST_F(VariantTest, TextForms) {
  struct Row { Variant Value; const char* Text; };
  // A Single is written with just enough digits to tell it from its neighbours, so 0.1f is "0.1"
  // and not the longer digits of its value as a Double. Currency drops trailing zeros, and -0.0
  // loses its sign. Large values change to an exponent: 1e10 is still written out, 1e20 is not.
  const Row rows[] = {
    {I(-42), "-42"}, {I(-2147483647 - 1), "-2147483648"}, {VarFromSmallint(-7), "-7"},
    {VarFromByte(255), "255"}, {D(0.5), "0.5"}, {D(1e20), "1E20"}, {D(123456789012345), "123456789012345"},
    {D(-0.0), "0"}, {B(true), "TRUE"}, {B(false), "FALSE"},
    {C(CurrMax), "922337203685477.5807"}, {C(CurrMin), "-922337203685477.5808"}, {C(15000), "1.5"},
    {C(30000), "3"}, {C(1), "0.0001"}, {C(-5000), "-0.5"}, {C(1200), "0.12"}, {C(0), "0"},
    {VarFromSingle(0.1f), "0.1"}, {VarFromSingle(1.5f), "1.5"}, {VarFromSingle(1.0f / 3), "0.33333334"},
    {VarFromSingle(123456.789f), "123456.79"}, {VarFromSingle(16777216.0f), "16777216"},
    {VarFromSingle(3.4028235e38f), "3.4028235E38"}, {VarFromSingle(1e-45f), "1E-45"},
    {VarFromSingle(-0.3f), "-0.3"}, {VarFromSingle(9.999999e-5f), "0.00009999999"}, {VarFromSingle(1e10f), "10000000000"},
    {VarFromSingle(0.0f), "0"}, {VarFromOleStr("wide"), "wide"}, {E, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VarToStr(row.Value), row.Text) << VarTypeName(VarType(row.Value));
    EXPECT_EQ(VarToLStr(row.Value), row.Text) << VarTypeName(VarType(row.Value));
  }
  EXPECT_EQ(VarToStr(Null), "");
  // The two text conversions part ways on Null: VarToStr gives an empty text, VarToLStr raises.
  EXPECT_EQ(Outcome([] { return VarToLStr(Null); }),
            "EVariantError: Could not convert variant of type (Null) into type (String)");
}

// ---- Conversions ----

TEST_F(VariantTest, IntegerConversionRoundsHalfToEven) {
  struct Row { Variant Value; const char* Expected; };
  // The range is tested after rounding. -2147483648.5 goes to the even -2147483648 and fits, while
  // 2147483647.5 goes to 2147483648 and raises. The same holds for scaled values:
  // C(21474836474999) is 2147483647.4999 and fits, and one unit more is a half that rounds out of
  // range. C(-25001) is past the half and gives -3.
  const Row rows[] = {
    {D(2.5), "Integer 2"}, {D(3.5), "Integer 4"}, {D(-2.5), "Integer -2"}, {D(-3.5), "Integer -4"}, {D(2.4999999), "Integer 2"},
    {D(0.5), "Integer 0"}, {D(1.5), "Integer 2"}, {D(2147483647.4), "Integer 2147483647"}, {D(-2147483648.5), "Integer -2147483648"},
    {D(4e15 + 1), DoubleToInteger}, {D(2147483647.5), DoubleToInteger},
    {D(-2147483648.6), DoubleToInteger}, {D(NaN), DoubleToInteger}, {D(-Inf), DoubleToInteger},
    {VarFromSingle(2.5f), "Integer 2"},
    {C(25000), "Integer 2"}, {C(35000), "Integer 4"}, {C(-25000), "Integer -2"}, {C(-25001), "Integer -3"}, {C(21474836474999), "Integer 2147483647"},
    {C(21474836475000), "EVariantError: Could not convert variant of type (Currency) into type (Integer)"},
    {S("2.5"), "Integer 2"}, {S(" 7 "), "Integer 7"}, {S("-1e3"), "Integer -1000"}, {B(true), "Integer -1"}, {B(false), "Integer 0"},
    {VarFromSmallint(-3), "Integer -3"}, {VarFromByte(200), "Integer 200"},
    {S("abc"), "EVariantError: Could not convert variant of type (String) into type (Integer)"},
    {S("1e10"), "EVariantError: Could not convert variant of type (String) into type (Integer)"},
    {N, "EVariantError: Could not convert variant of type (Null) into type (Integer)"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Outcome([&] { return Describe(VarFromInt(VarToInt(row.Value))); }), row.Expected)
        << Describe(row.Value);
}

TEST_F(VariantTest, FloatBoolAndCurrencyConversions) {
  EXPECT_EQ(VarToReal(C(15000)), 1.5);
  // the nearest double, also where the scaled value is not exact as one
  EXPECT_EQ(VarToReal(C(637509808674084888)), 63750980867408.4888);
  // Such scaled values exceed 2^53. Converting them to double and then dividing by 10,000 would
  // round twice and could miss the nearest result.
  EXPECT_EQ(VarToReal(C(-7288359597248365651)), -728835959724836.5651);
  EXPECT_EQ(VarToReal(C(CurrMin)), -922337203685477.5808);
  EXPECT_EQ(VarToReal(B(true)), -1.0);
  EXPECT_EQ(VarToReal(S(" 2.5 ")), 2.5);
  // Widening keeps the exact value of the Single, which is not the double 0.1, so the expected
  // side is cast from the same float.
  EXPECT_EQ(VarToReal(VarFromSingle(0.1f)), static_cast<double>(0.1f));
  EXPECT_EQ(VarToReal(I(7)), 7.0);
  EXPECT_EQ(Outcome([] { return Describe(VarFromReal(VarToReal(Null))); }),
            "EVariantError: Could not convert variant of type (Null) into type (Double)");
  EXPECT_EQ(Outcome([] { return Describe(VarFromReal(VarToReal(S("x")))); }), StringToDouble);

  EXPECT_TRUE(VarToBool(S("true")));
  EXPECT_FALSE(VarToBool(S(" FALSE")));
  EXPECT_FALSE(VarToBool(S("0")));
  // A text that holds a number is TRUE when the number is not zero.
  EXPECT_TRUE(VarToBool(S("2")));
  EXPECT_FALSE(VarToBool(D(0.0)));
  // The smallest Currency, 0.0001, is already TRUE; it is not rounded to an integer first.
  EXPECT_TRUE(VarToBool(C(1)));
  EXPECT_EQ(Outcome([] { return Describe(VarFromBool(VarToBool(S("no")))); }), StringToBoolean);
  EXPECT_EQ(Outcome([] { return Describe(VarFromBool(VarToBool(Null))); }),
            "EVariantError: Could not convert variant of type (Null) into type (Boolean)");

  // 0.03125 is exactly 312.5 units and goes to the even 312.
  EXPECT_EQ(VarToCurr(D(0.03125)), Currency{312});
  EXPECT_EQ(VarToCurr(S("1.5")), Currency{15000});
  EXPECT_EQ(VarToCurr(B(true)), Currency{-10000});
  EXPECT_EQ(VarToCurr(I(-2147483647 - 1)), Currency{-21474836480000});
  // The scaled value lies 808 units inside the lower limit, so it still fits.
  EXPECT_EQ(VarToCurr(D(-922337203685477.5)), Currency{-9223372036854775000});
  EXPECT_EQ(Outcome([] { return Describe(VarFromCurr(VarToCurr(D(1e300)))); }), CurrencyOverflow);
  // The nearest double to this literal is 922337203685477.625, above the largest Currency of
  // 922337203685477.5807.
  EXPECT_EQ(Outcome([] { return Describe(VarFromCurr(VarToCurr(D(922337203685477.6)))); }), CurrencyOverflow);
  EXPECT_EQ(Outcome([] { return Describe(VarFromCurr(VarToCurr(Null))); }),
            "EVariantError: Could not convert variant of type (Null) into type (Currency)");
  EXPECT_EQ(Outcome([] { return Describe(VarFromCurr(VarToCurr(S("x")))); }),
            "EVariantError: Could not convert variant of type (String) into type (Currency)");
}

}  // namespace
}  // namespace Ev
