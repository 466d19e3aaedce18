/*
 * Checks which kinds of value each typed accessor of TResult gives back and which it refuses. A
 * helper turns every outcome, value or exception, into text, so one table can state the expected
 * result of five accessors for each kind of Variant. Two smaller tests cover a fresh result and a
 * result whose source is changed afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// The value an accessor gives, "refused" for "Invalid Variant Type." raised
// as the plain Exception, or the unexpected failure.
template <typename F>
std::string Access(F AAccessor) {
  try {
    return AAccessor();
  } catch (const Exception& e) {
    // The exact type is compared, so an exception of a derived class counts as unexpected even
    // with the same message, and its type name then shows in the failure.
    if (typeid(e) == typeid(Exception) && e.Message() == "Invalid Variant Type.") return "refused";
    return std::string(typeid(e).name()) + ": " + e.Message();
  }
}

// The value to store and, for each accessor, the text expected from it, with "refused" where it
// must throw.
struct TRow {
  Variant Value;
  const char* Boolean;
  const char* Currency;
  const char* Float;
  const char* Integer;
  const char* String;
};

TEST(Result, EachAccessorTakesOnlyItsOwnKind) {
  const char* const no = "refused";
  const TRow rows[] = {
    {Unassigned, no, no, no, no, no},
    {Null, no, no, no, no, "NULL"},
    {VarFromBool(true), "TRUE", no, no, no, "TRUE"},
    {VarFromBool(false), "FALSE", no, no, no, "FALSE"},
    {VarFromSmallint(-3), no, no, no, no, "-3"},
    {VarFromInt(42), no, no, no, "42", "42"},
    {VarFromSingle(0.5f), no, no, no, no, "0.5"},
    {VarFromReal(3), no, no, "3", no, "3"},  // a whole Double is still no Integer
    {VarFromCurr(Currency{15000}), no, "1.5", no, no, "1.5"},
    {VarFromOleStr("wide"), no, no, no, no, no},
    {VarFromByte(200), no, no, no, no, "200"},
    {VarFromLStr("abc"), no, no, no, no, "abc"},
    {VarFromLStr("TRUE"), no, no, no, no, "TRUE"},
  };
  // Values are turned back into text through a Variant, so Currency{15000} is expected as 1.5. The
  // kind's name is added to each check because the line number is the same for every row.
  for (const TRow& row : rows) {
    TResult result;
    result.SetValue(row.Value);
    const std::string kind = VarTypeName(VarType(row.Value));
    EXPECT_EQ(Access([&] { return std::string(result.AsBoolean() ? "TRUE" : "FALSE"); }), row.Boolean) << kind;
    EXPECT_EQ(Access([&] { return VarToStr(VarFromCurr(result.AsCurrency())); }), row.Currency) << kind;
    EXPECT_EQ(Access([&] { return VarToStr(VarFromReal(result.AsFloat())); }), row.Float) << kind;
    EXPECT_EQ(Access([&] { return VarToStr(VarFromInt(result.AsInteger())); }), row.Integer) << kind;
    EXPECT_EQ(Access([&] { return result.AsString(); }), row.String) << kind;
  }
}

TEST(Result, StartsEmptyAndRefusesEverything) {
  const TResult result;
  EXPECT_TRUE(VarIsEmpty(result.GetValue()));
  EXPECT_EQ(Access([&] { return result.AsString(); }), "refused");
  EXPECT_EQ(Access([&] { return std::string(result.AsBoolean() ? "TRUE" : "FALSE"); }), "refused");
}

TEST(Result, HoldsAnIndependentCopy) {
  Variant source = VarFromLStr("ab");
  TResult result;
  result.SetValue(source);
  VarAdd(source, VarFromLStr("c"));  // writing the source copies its shared text first
  EXPECT_EQ(result.AsString(), "ab");
  // A second SetValue replaces the text with an Integer, which AsString gives as text too.
  result.SetValue(VarFromInt(7));
  EXPECT_EQ(result.AsInteger(), 7);
  EXPECT_EQ(result.AsInteger(), 7);  // reading changes nothing
  EXPECT_EQ(result.AsString(), "7");
}

}  // namespace
}  // namespace Ev
