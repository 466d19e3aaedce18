#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "expect_raises.h"
#include "saved_tree.h"
#include "tarvex/columns/workers.h"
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

// Rows a selection leaves out are never computed: the engine's kernels, its
// variant code and a derived evaluator's operations alike neither raise for
// them nor call anything; they hold Empty.
TEST(Columns, RowsLeftOutAreNeverComputed) {
  struct TCounting : TZEvaluator {
    std::atomic<int> Calls{0};
    Variant AFunction(const TZExprNode& ANode) override {
      ++Calls;
      return TZEvaluator::AFunction(ANode);
    }
  };
  constexpr int64_t Rows = 3000;
  std::vector<double> a(Rows, 1), b(Rows, 0);  // every row divides by zero...
  std::vector<uint8_t> selection((Rows + 7) / 8, 0);
  for (int64_t row = 0; row < Rows; row += 7) {  // ...but the selected ones
    b[row] = 2;
    selection[row / 8] |= static_cast<uint8_t>(1u << (row % 8));
  }
  for (int64_t row = 1024; row < 1280; ++row) {  // a block with nothing selected
    selection[row / 8] = 0;
    b[row] = 0;
  }
  TColumns C(Rows);
  C.AddDouble("a", a.data());
  C.AddDouble("b", b.data());
  const struct {
    const char* Text;
    int Functions;  // calls a row
  } cases[] = {{"@a / @b", 0}, {"SIGN(@a / @b) * 0.5", 1}, {"LENGTH(SUBSTR('xy', 1, 1)) + @a / @b", 2}};
  for (const auto& [text, functions] : cases) {
    for (const int threads : {1, 4}) {
      TCounting E;
      E.SetText(text);
      TBatchResult R;
      E.EvaluateColumns(C, R, {threads, false, selection.data()});
      EXPECT_TRUE(R.GetErrors().empty()) << text;
      int64_t selected = 0;
      for (int64_t row = 0; row < Rows; ++row) {
        const bool in = selection[row / 8] >> (row % 8) & 1;
        selected += in;
        EXPECT_EQ(VarIsEmpty(R.GetValue(row)), !in) << text << " row " << row;
        EXPECT_EQ(R.HasValue(row), in) << text << " row " << row;
      }
      EXPECT_EQ(E.Calls.load(), functions * selected) << text;
    }
  }
}

// NanIsNull: a NaN of a Double column is Null, in the kernels and the
// variant code; without it a NaN is a number like any other.
TEST(Columns, NanIsNullReadsANanAsNull) {
  const double nan = std::nan("");
  const std::vector<double> a{1, nan, 3};
  TColumns C(3);
  C.AddDouble("a", a.data());
  const struct {
    const char* Text;
    const char* Values[3];  // kind and text; "1 " Null
  } cases[] = {
      {"@a * 2", {"5 2", "1 ", "5 6"}},
      {"@a > 2", {"11 FALSE", "11 FALSE", "11 TRUE"}},
      {"@a = NULL", {"11 FALSE", "11 TRUE", "11 FALSE"}},
      {"COALESCE(@a, 7) * 1", {"5 1", "5 7", "5 3"}},
  };
  for (const auto& c : cases) {
    TZEvaluator E;
    try {
      E.SetText(c.Text);
    } catch (const Exception&) {
      continue;  // a function this build does not have yet
    }
    for (const int threads : {1, 2}) {
      TBatchResult R;
      TBatchOptions options;
      options.Threads = threads;
      options.NanIsNull = true;
      E.EvaluateColumns(C, R, options);
      ASSERT_TRUE(R.GetErrors().empty()) << c.Text;
      for (int64_t row = 0; row < 3; ++row) {
        const Variant value = R.GetValue(row);
        EXPECT_EQ(std::to_string(VarType(value)) + " " + (VarIsNull(value) ? "" : VarToStr(value)), c.Values[row])
            << c.Text << " row " << row;
      }
    }
  }
  TZEvaluator E;
  E.SetText("@a = NULL");
  TBatchResult R;
  E.EvaluateColumns(C, R);
  EXPECT_EQ(R.SelectedRows(), std::vector<int64_t>{});
}

// The typed layouts: one kind for every row with a value, the arrays of
// that kind, Variants where the kinds differ.
TEST(Columns, ResultIsTypedWhereEveryValueHasOneKind) {
  const TTable T;
  const struct {
    const char* Text;
    TColumnKind Kind;
  } cases[] = {
      {"@a * 2", ckDouble},     {"@i - @i", ckInteger},        {"@c + 1", ckCurrency}, {"NOT @b", ckBoolean},
      {"UPPER(@s)", ckText},    {"SUBSTR(@s, 2, 2)", ckText},  {"@v", ckVariant},      {"@i * @i", ckVariant},
      {"IIF(@b, @i, @s)", ckVariant},
  };
  for (const auto& c : cases) {
    TZEvaluator E;
    E.SetText(c.Text);
    for (const int threads : {1, 3}) {
      TBatchResult R;
      E.EvaluateColumns(T.Columns, R, {threads, false});
      EXPECT_EQ(R.GetKind(), c.Kind) << c.Text;
      EXPECT_EQ(R.GetDoubles() != nullptr, c.Kind == ckDouble) << c.Text;
      EXPECT_EQ(R.GetIntegers() != nullptr, c.Kind == ckInteger) << c.Text;
      EXPECT_EQ(R.GetCurrencies() != nullptr, c.Kind == ckCurrency) << c.Text;
      EXPECT_EQ(R.GetBooleans() != nullptr, c.Kind == ckBoolean) << c.Text;
      EXPECT_EQ(R.GetTextOffsets() != nullptr, c.Kind == ckText) << c.Text;
      ExpectSameAsRows(E, T, threads);
    }
  }
  TZEvaluator E;
  E.SetText("UPPER(@s) + 'x'");
  TBatchResult R;
  E.EvaluateColumns(T.Columns, R);
  ASSERT_EQ(R.GetKind(), ckText);
  EXPECT_EQ(std::string(R.GetTextBytes(), static_cast<std::size_t>(R.GetTextOffsets()[5])), "ABCxx X xXY1.x");
  EXPECT_EQ(R.GetValidity()[0], 0b11011);  // row 2 is Null
}

// The plan kept on the evaluator serves columns of the same names and
// kinds, and none other: new kinds, a new text, a load or new bindings
// compile again.
TEST(Columns, PlanServesOnlyItsTreeAndColumnKinds) {
  const std::vector<double> a{1, 2};
  const std::vector<int32_t> i{1, 2};
  const std::vector<int32_t> offsets{0, 1, 3};
  TColumns doubles(2), integers(2), texts(2);
  doubles.AddDouble("a", a.data());
  integers.AddInteger("a", i.data());
  texts.AddText("a", offsets.data(), "xyz");
  TZEvaluator E;
  E.SetText("@a + @a");
  const auto second = [&](const TColumns& AColumns) {
    TBatchResult R;
    E.EvaluateColumns(AColumns, R);
    return VarToStr(R.GetValue(1));
  };
  for (int round = 0; round < 2; ++round) {  // each schema in turn, planned once
    EXPECT_EQ(second(doubles), "4");
    EXPECT_EQ(second(integers), "4");
    EXPECT_EQ(second(texts), "yzyz");
  }
  E.SetText("@a + 1");
  EXPECT_EQ(second(doubles), "3");
  TMemoryStream stream;
  TZEvaluator other;
  other.SetText("@a * 10");
  other.SaveToStream(stream);
  stream.SetPosition(0);
  E.LoadFromStream(stream);
  EXPECT_EQ(second(doubles), "20");
}

// Any number of threads at once on one evaluator, over tables of their own
// and of two schemas, each run with its own selection.
TEST(Columns, ThreadsShareOnePlan) {
  constexpr int64_t Rows = 4096;
  std::vector<double> a(Rows);
  std::vector<int32_t> i(Rows);
  for (int64_t row = 0; row < Rows; ++row) {
    a[row] = static_cast<double>(row);
    i[row] = static_cast<int32_t>(row);
  }
  TColumns doubles(Rows), integers(Rows);
  doubles.AddDouble("a", a.data());
  integers.AddInteger("a", i.data());
  TZEvaluator E;
  E.SetText("@a * 2 + LENGTH(SUBSTR('abc', 1, @a - @a + 2))");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> selection((Rows + 7) / 8, static_cast<uint8_t>(0x11 << (t % 4)));
      for (int round = 0; round < 20; ++round) {
        TBatchResult R;
        E.EvaluateColumns(t % 2 ? integers : doubles, R, {1 + t % 3, false, round % 2 ? selection.data() : nullptr});
        for (int64_t row = 0; row < Rows; ++row) {
          const bool in = round % 2 == 0 || (selection[row / 8] >> (row % 8) & 1);
          const Variant value = R.GetValue(row);
          if (in ? VarToReal(value) != 2.0 * static_cast<double>(row) + 2 : !VarIsEmpty(value)) ++wrong;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The numbers of a typed result are defined on every row, 0 where the row
// has no value (left out, Null, raised, past the one error), even in a
// buffer that held other numbers before and that the run does not fill
// first.
TEST(Columns, RowsWithoutAValueHoldZero) {
  constexpr int64_t Rows = 3 * 256 + 40;
  std::vector<double> a(Rows, 2);
  std::vector<int32_t> i(Rows, 3), k(Rows, 1);
  std::vector<uint8_t> valid(BitmapBytes(Rows), 0xFF), selection(BitmapBytes(Rows), 0xFF);
  ClearBit(valid.data(), 5);                                  // Null
  a[600] = 0;                                                 // raises
  k[600] = 0;
  std::fill(selection.begin() + 32, selection.begin() + 64, uint8_t{0});  // a block left out
  ClearBit(selection.data(), 3);
  TColumns C(Rows);
  C.AddDouble("a", a.data(), valid.data());
  C.AddInteger("i", i.data(), valid.data());
  C.AddInteger("k", k.data());
  const struct {
    const char* Text;
    TColumnKind Kind;
  } cases[] = {{"1 / @a", ckDouble}, {"LENGTH(SUBSTR('abcdef', 1, MOD(@i, @k) + 1))", ckInteger}, {"MOD(@i, @k) > 0", ckBoolean}};
  for (const auto& [text, kind] : cases) {
    TZEvaluator E;
    E.SetText(text);
    for (const int threads : {1, 4})
      for (const bool stop : {false, true})
        for (const uint8_t* rows : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(selection.data())}) {
          { std::vector<double> dirt(Rows, 7.0); }  // freed: the result's buffer may be taken from it
          TBatchResult R;
          E.EvaluateColumns(C, R, {threads, stop, rows});
          ASSERT_EQ(R.GetKind(), kind) << text;
          int64_t without = 0;
          for (int64_t row = 0; row < Rows; ++row) {
            if (R.HasValue(row)) continue;
            ++without;
            const double number = kind == ckDouble    ? R.GetDoubles()[row]
                                  : kind == ckInteger ? R.GetIntegers()[row]
                                                      : R.GetBooleans()[row];
            EXPECT_EQ(number, 0) << text << " row " << row << ", " << threads << " threads";
          }
          EXPECT_GE(without, stop ? Rows - 600 : 1) << text;
        }
  }
}

// Values handed over are the new owner's: the next run into the same
// result makes new ones and leaves them as they were.
TEST(Columns, ValuesHandedOverOutliveTheNextRun) {
  constexpr int64_t Rows = 5000;
  std::vector<double> a(Rows), b(Rows, 1);
  for (int64_t row = 0; row < Rows; ++row) a[row] = static_cast<double>(row);
  TColumns first(Rows), second(Rows);
  first.AddDouble("a", a.data());
  second.AddDouble("a", b.data());
  TZEvaluator E;
  E.SetText("@a * 2");
  TBatchResult R;
  E.EvaluateColumns(first, R, {4, false});
  const TTakenValues taken = TBatchResultAccess::TakeValues(R);
  ASSERT_TRUE(taken.Owner);
  EXPECT_EQ(R.GetRows(), 0);
  EXPECT_EQ(R.GetDoubles(), nullptr);
  E.EvaluateColumns(second, R, {4, false});
  const auto* values = static_cast<const double*>(taken.Data);
  for (int64_t row = 0; row < Rows; ++row) {
    ASSERT_EQ(values[row], 2.0 * static_cast<double>(row)) << row;
    ASSERT_EQ(R.GetDoubles()[row], 2.0) << row;
  }
  E.SetText("'x' + 'y'");  // texts are not handed over
  E.EvaluateColumns(first, R, {1, false});
  EXPECT_FALSE(TBatchResultAccess::TakeValues(R).Owner);
  EXPECT_EQ(VarToStr(R.GetValue(7)), "xy");
}

// The threads of a run are kept for the next, up to one a core; a run
// that asks for more gets them, and they end with it.
TEST(Columns, ThreadsOfARunAreKeptForTheNext) {
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int64_t rows = 4 * cores * 256;
  std::vector<double> a(static_cast<std::size_t>(rows), 1);
  TColumns C(rows);
  C.AddDouble("a", a.data());
  TZEvaluator E;
  E.SetText("@a + 1");
  for (const int64_t threads : {int64_t{3}, 4 * cores}) {
    TBatchResult R;
    E.EvaluateColumns(C, R, {static_cast<int32_t>(threads), false});
    for (int64_t row = 0; row < rows; ++row) ASSERT_EQ(R.GetDoubles()[row], 2.0) << row;
    EXPECT_GE(Workers::IdleThreads(), std::min<int64_t>(threads - 1, cores));
    EXPECT_LE(Workers::IdleThreads(), cores);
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
