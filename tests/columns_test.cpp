/*
 * Runs an expression over whole columns and checks that each row gets the value, kind and error
 * that a plain Evaluate gives for the same cells. TTable owns the buffers, describes them to a
 * TColumns, and through Handle feeds the same cells to a single evaluation. ExpectSameAsRows does
 * the column run first, then evaluates row by row as the reference. The other tests pin what that
 * comparison cannot show: exact values, failures of the whole run, and what the evaluator keeps
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "expect_raises.h"
#include "saved_tree.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// A small table of every column kind; row 2 is Null in each column with a bitmap.
struct TTable {
  std::vector<double> A{6, 1.5, 0, -2, 1e308};
  // Row 1 holds 2, so @a / (@i - 2) divides 1.5 by zero there, and row 3 holds the largest
  // int32_t, so @i + @i leaves the 32-bit range.
  std::vector<int32_t> I{1, 2, 3, 2147483647, -5};
  std::vector<int64_t> C{12500, 0, 10000, -10000, 1};
  std::vector<uint8_t> B{1, 0, 1, 0, 1};
  // Row r is the bytes from Offsets[r] up to Offsets[r + 1], so five rows take six offsets: row 0
  // is "abc", row 1 is empty because 3 to 3 spans nothing, and row 4 is "xy1." from 8 to 12.
  std::vector<int32_t> Offsets{0, 3, 3, 5, 8, 12};
  std::string Bytes = "abc12 x xy1.5";
  std::vector<Variant> V{VarFromInt(7), Null, VarFromLStr("t"), VarFromBool(false), Unassigned};
  // Bit r, counted from the lowest, belongs to row r; only bit 2 is clear.
  uint8_t Validity = 0b11111011;
  TColumns Columns{5};
  TTable() {
    Columns.AddDouble("a", A.data(), &Validity);
    Columns.AddInteger("i", I.data());
    Columns.AddCurrency("c", C.data(), &Validity);
    Columns.AddBoolean("b", B.data());
    Columns.AddText("s", Offsets.data(), Bytes.data(), &Validity);
    Columns.AddVariant("v", V.data());
  }
  // What Evaluate gives for row ARow with a handler assigning its cells.
  void Handle(TZEvaluator& E, int64_t ARow) const {
    // The lambda keeps this and the row number, so the table must outlive any later Evaluate that
    // asks for a variable, and each name in the text has to be a column.
    E.SetOnGetParam([this, ARow](const std::string& AName, Variant& AValue) {
      Columns.Find(AName)->Read(ARow, AValue);
    });
  }
};

struct TRowOutcome {
  Variant Value;
  std::string Error;
};

TRowOutcome EvaluateRow(TZEvaluator& E, const TTable& T, int64_t ARow) {
  T.Handle(E, ARow);
  try {
    E.Evaluate();
    return {E.GetResult().GetValue(), ""};
  } catch (const Exception& X) {
    // A failed Evaluate leaves the previous result in place, so the outcome gets an Empty value
    // rather than GetResult, which could still show an earlier row.
    return {Variant(), X.Message()};
  }
}

// GetErrors lists failed rows only, so nextError walks it beside the rows and moves on only where
// the reference failed. For @a / (@i - 2) that is row 1, whose entry must be the first in the
// list.
void ExpectSameAsRows(TZEvaluator& E, const TTable& T, int AThreads) {
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R, {AThreads, false});
  ASSERT_EQ(R.GetRows(), 5);
  std::size_t nextError = 0;
  for (int64_t row = 0; row < 5; ++row) {
    const TRowOutcome want = EvaluateRow(E, T, row);
    const Variant& got = R.GetValue(row);
    // The kind is compared on its own because an Integer 3 and a Double 3 can print alike.
    EXPECT_EQ(VarType(got), VarType(want.Value)) << E.GetText() << " row " << row;
    if (!VarIsEmpty(want.Value)) {
      EXPECT_EQ(VarToStr(got), VarToStr(want.Value)) << E.GetText() << " row " << row;
    }
    if (!want.Error.empty()) {
      ASSERT_LT(nextError, R.GetErrors().size()) << E.GetText() << " row " << row;
      EXPECT_EQ(R.GetErrors()[nextError].Row, row);
      EXPECT_EQ(R.GetErrors()[nextError].Message, want.Error);
      ++nextError;
    }
  }
  EXPECT_EQ(nextError, R.GetErrors().size()) << E.GetText();
}

TEST(Columns, EveryRowGetsWhatEvaluateGives) {
  const TTable T;
  for (const char* text : {"@a * 2 + @i", "@c + @a", "NOT @b", "UPPER(@s) + @s", "@s + 1", "@v",
                           "@a / (@i - 2)", "LENGTH(@s) > 1", "@i + @i", "(@a BETWEEN 0 AND 5) AND @b",
                           "@s LIKE 'a%'", "@i IN (1, 3, @v)", "1 + 2"}) {
    TZEvaluator E;
    E.SetText(text);
    ExpectSameAsRows(E, T, 1);
    ExpectSameAsRows(E, T, 4);
  }
}

TEST(Columns, DerivedEvaluatorGoesThroughItsOperations) {
  struct TShouting : TZEvaluator {
    Variant AFunction(const TZExprNode& ANode) override {
      Variant v = TZEvaluator::AFunction(ANode);
      return VarIsNull(v) ? v : VarFromLStr(VarToStr(v) + "!");
    }
  };
  const TTable T;
  TShouting E;
  E.SetText("UPPER(@s) + 'x'");
  ExpectSameAsRows(E, T, 1);
  ExpectSameAsRows(E, T, 3);
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R);
  // Both sides of the comparison above would agree even if neither called the override, so the
  // mark is checked literally: abc becomes ABC, then ABC!, then ABC!x.
  EXPECT_EQ(VarToStr(R.GetValue(0)), "ABC!x");
}

// An operation that changes its own evaluator mid-run gets the error Evaluate
// gives it, where it would free the tree the rows are walking.
TEST(Columns, DerivedOperationCannotChangeTheRunningEvaluator) {
  struct TChanging : TZEvaluator {
    // Has to be set before a function is computed, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void(TZEvaluator&)> Change;
    Variant AFunction(const TZExprNode& ANode) override {
      Change(*this);
      return TZEvaluator::AFunction(ANode);
    }
  };
  const TTable T;
  const double value = 1;
  const std::function<void(TZEvaluator&)> changes[] = {
      [](TZEvaluator& AE) { AE.SetText("1"); },
      [&](TZEvaluator& AE) { AE.Bind("x", &value); },
      [](TZEvaluator& AE) { AE.ClearBindings(); },
  };
  for (const auto& change : changes) {
    TChanging E;
    E.SetText("UPPER(@s) + 'x'");
    E.Change = change;
    ExpectSameAsRows(E, T, 2);
    TBatchResult R;
    E.EvaluateColumns(T.Columns, R);
    // Change runs before the base function, so all five rows fail, whatever their cells hold.
    ASSERT_EQ(R.GetErrors().size(), 5u);
    EXPECT_EQ(R.GetErrors()[0].Message, "The expression cannot be changed while it is being evaluated.");
    EXPECT_EQ(E.GetText(), "UPPER(@s) + 'x'");
  }
  // Once the run is over the evaluator changes again.
  TChanging E;
  E.SetText("UPPER(@s)");
  E.Change = [](TZEvaluator&) {};
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R);
  E.SetText("2");
  EXPECT_EQ(E.GetText(), "2");
}

// The columns answer the running evaluator's variables only: another derived
// evaluator that an operation runs meanwhile asks its own handler.
TEST(Columns, EvaluatorRunByAnOperationAsksItsOwnHandler) {
  struct TWalking : TZEvaluator {
    TZEvaluator* Helper = nullptr;
    Variant AFunction(const TZExprNode& ANode) override {
      if (!Helper) return TZEvaluator::AFunction(ANode);
      Helper->Evaluate();
      return Helper->GetResult().GetValue();
    }
  };
  TWalking helper;
  helper.SetText("@i * 100");
  helper.SetOnGetParam([](const std::string&, Variant& AValue) { AValue = VarFromInt(7); });
  TWalking E;
  E.Helper = &helper;
  E.SetText("UPPER('a') + @i");
  const TTable T;
  ExpectSameAsRows(E, T, 2);
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R);
  // The helper computes 7 * 100 from its own handler and row 0 adds its @i of 1; had the helper
  // read the column, the sum would be 101.
  EXPECT_EQ(VarToStr(R.GetValue(0)), "701");
}

// A failure that is no row's error stops the run and reaches the host from
// whichever worker met it, as Evaluate would raise it.
TEST(Columns, ForeignExceptionOfAnyWorkerReachesTheHost) {
  struct TFailing : TZEvaluator {
    Variant AFunction(const TZExprNode&) override { throw std::runtime_error("host failure"); }
  };
  std::vector<double> a(5000, 1);
  TColumns C(5000);
  C.AddDouble("a", a.data());
  TFailing E;
  E.SetText("UPPER('x') + @a");
  for (int threads : {1, 4}) {
    TBatchResult R;
    EXPECT_THROW(E.EvaluateColumns(C, R, {threads, false}), std::runtime_error);
  }
  E.SetText("1");  // the run is over
}

TEST(Columns, MissingColumnRaisesBeforeAnyRow) {
  const TTable T;
  TZEvaluator E;
  // Two names lack a column; the message names the first in the text.
  E.SetText("@a + @nope + @other");
  TBatchResult R;
  ExpectRaises([&] { E.EvaluateColumns(T.Columns, R); }, "No column for variable nope.");
  TZEvaluator Empty;
  ExpectRaises([&] { Empty.EvaluateColumns(T.Columns, R); }, "Missing expression or expression tree.");
}

// A loaded tree may name a variable by a number; the handler is asked its
// text, and so is the table.
TEST(Columns, LoadedVariableNamedByNumberIsAColumnName) {
  TTreeBuilder saved;
  saved.Header("x").Op(opPLUS).Plain(etVariable, 0, varInteger, 5).Num(1);
  TZEvaluator E;
  E.LoadFromStream(*StreamOf(saved.B));
  EXPECT_EQ(E.GetVariableNames(), std::vector<std::string>{"5"});
  const TTable T;
  TBatchResult R;
  ExpectRaises([&] { E.EvaluateColumns(T.Columns, R); }, "No column for variable 5.");
  TColumns C(5);
  C.AddDouble("5", T.A.data());
  E.EvaluateColumns(C, R);
  // Column 5 shares the cells of A, so row 0 is 6 + 1.
  EXPECT_EQ(VarToStr(R.GetValue(0)), "7");
}

// Buffers that plainly break the layout raise before any cell is read;
// without rows no buffer is needed.
TEST(Columns, BrokenHostBuffersRaiseBeforeAnyRow) {
  const std::string bytes = "abcd";
  // Each case has three offsets for two rows. The messages quote the first and last offset, and of
  // the cases without bytes only the one with both at 0 goes through: 3 to 3 spans nothing but
  // still raises.
  const struct {
    std::vector<int32_t> Offsets;
    const char* Bytes;
    const char* Error;  // nullptr: the run goes
  } cases[] = {
      {{0, 2, 4}, bytes.data(), nullptr},
      {{1, 2, 4}, bytes.data(), nullptr},  // a slice starts past the first byte
      {{0, 0, 0}, nullptr, nullptr},       // no bytes for empty texts
      {{-1, 2, 4}, bytes.data(), "Column s has text offsets out of range: -1 to 4."},
      {{4, 2, 0}, bytes.data(), "Column s has text offsets out of range: 4 to 0."},
      {{0, 2, 4}, nullptr, "Column s has text offsets out of range: 0 to 4."},
      {{3, 3, 3}, nullptr, "Column s has text offsets out of range: 3 to 3."},
  };
  TZEvaluator E;
  E.SetText("LENGTH(@s)");
  for (const auto& c : cases) {
    TColumns C(2);
    C.AddText("s", c.Offsets.data(), c.Bytes);
    TBatchResult R;
    if (c.Error) {
      ExpectRaises([&] { E.EvaluateColumns(C, R); }, c.Error);
    } else {
      E.EvaluateColumns(C, R);
      EXPECT_TRUE(R.GetErrors().empty());
    }
  }
  E.SetText("@a + @v");
  TColumns C(1);
  C.AddDouble("a", nullptr);
  C.AddVariant("v", nullptr);
  TBatchResult R;
  ExpectRaises([&] { E.EvaluateColumns(C, R); }, "Column a has no cells.");
  TColumns None(0);
  None.AddDouble("a", nullptr);
  None.AddVariant("v", nullptr);
  E.EvaluateColumns(None, R);
  EXPECT_EQ(R.GetRows(), 0);
  EXPECT_TRUE(R.GetErrors().empty());
}

TEST(Columns, ResultAndTreeStayAsTheyWere) {
  const TTable T;
  TZEvaluator E;
  E.SetText("@i * 2");
  E.SetOnGetParam([](const std::string&, Variant& AValue) { AValue = VarFromInt(21); });
  E.Evaluate();
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R);
  // The handler's 21 gives 42; a run that stored its rows here would leave 2 for the first row or
  // -10 for the last.
  EXPECT_EQ(E.GetResult().AsFloat(), 42);
  EXPECT_EQ(E.GetText(), "@i * 2");
}

TEST(Columns, ManyRowsOnManyThreadsLandInRowOrder) {
  const int64_t rows = 100003;
  std::vector<double> a(rows);
  // Values cycle from -3 to 93, so the zeros sit at rows 3, 100, 197 and so on.
  for (int64_t i = 0; i < rows; ++i) a[i] = static_cast<double>(i % 97) - 3;
  TColumns C(rows);
  C.AddDouble("a", a.data());
  TZEvaluator E;
  E.SetText("(10 / @a) > 1");  // @a = 0 raises
  for (bool stop : {false, true}) {
    TBatchResult R;
    E.EvaluateColumns(C, R, {0, stop});
    ASSERT_EQ(R.GetRows(), rows);
    if (stop) {
      ASSERT_EQ(R.GetErrors().size(), 1u);
      // Row 100 also divides by zero and another worker may meet it first, yet the lowest failing
      // row is the one kept.
      EXPECT_EQ(R.GetErrors()[0].Row, 3);
      continue;
    }
    std::vector<int64_t> want;
    int64_t zeros = 0;
    for (int64_t i = 0; i < rows; ++i) {
      if (a[i] == 0) {
        ++zeros;
        EXPECT_TRUE(VarIsEmpty(R.GetValue(i)));
      } else if (10 / a[i] > 1) {
        // Only the values 1 to 9 get here: 10 / 10 is not above 1, and negative quotients are
        // below it.
        want.push_back(i);
      }
    }
    EXPECT_EQ(R.SelectedRows(), want);
    ASSERT_EQ(static_cast<int64_t>(R.GetErrors().size()), zeros);
    for (std::size_t k = 1; k < R.GetErrors().size(); ++k) EXPECT_LT(R.GetErrors()[k - 1].Row, R.GetErrors()[k].Row);
  }
}

TEST(Columns, VariableNamesInTextOrderOnce) {
  TZEvaluator E;
  EXPECT_TRUE(E.GetVariableNames().empty());
  // The second @b is dropped as a repeat, while @B stays because names differ by case.
  E.SetText("@b + SUBSTR(@a, @b, 2) + (@c BETWEEN 1 AND @B)");
  EXPECT_EQ(E.GetVariableNames(), (std::vector<std::string>{"b", "a", "c", "B"}));
}

}  // namespace
}  // namespace Ev
