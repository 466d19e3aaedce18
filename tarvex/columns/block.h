// The block engine of EvaluateColumns: code made once from a tree's flat
// code over the columns it reads, run over blocks of rows with one typed
// kernel per op (Doubles, Integers, Booleans, texts read in place).
//
// A kernel never raises and never differs from the variant code: where a
// row's values leave its typed path (a Null, a non-finite result, a zero
// divisor, an Integer overflow, a LIKE walk that raises) it marks the row,
// and the caller computes that row again the variant way. Since reading a
// column has no effect, computing a row twice is never seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex/columns/columns.h"

// The kernels are built twice on x86-64 ELF targets, for AVX2 and for the
// baseline, and the loader picks one for the machine: the baseline cannot
// vectorise a comparison of doubles into bytes. No FMA, which would round
// a * b + c once where the variant code rounds twice. Not under
// ThreadSanitizer, whose instrumented resolver would run before its runtime.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVEX_NO_KERNEL_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TARVEX_NO_KERNEL_CLONES
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(TARVEX_NO_KERNEL_CLONES)
#define TARVEX_KERNEL_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TARVEX_KERNEL_CLONES
#endif

namespace Ev {

namespace Flat {
struct TFlatCode;
}

namespace Block {

constexpr int32_t BlockRows = 256;

enum TType : uint8_t { tyDouble, tyInt, tyBool, tyText };

enum TOpCode : uint8_t {
  bkLoad,        // a column's cells: Doubles and Integers in place, Booleans as 0 / 1, texts as views
  bkArith,       // + - * / over numbers into a Double (Which: the operation)
  bkIntArith,    // + - * over Integers into an Integer
  bkCompare,     // numbers or Booleans into a Boolean (Relations)
  bkCompareText, // texts into a Boolean (Relations)
  bkLogic,       // AND OR XOR over Booleans (Which)
  bkNot,
  bkInConsts,    // a number against constant numbers (List)
  bkLikePrefix,  // a text against a mask of plain bytes and a final "%" (Text: the plain bytes)
  bkLikeHead,    // a text against a mask of plain bytes: the text must begin the mask (Text)
                 // (both: Which 1 or 2, the text mapped to lower or upper case first;
                 // Trim, the text trimmed before that)
  bkLike,        // a text against a mask register, walked
  bkTrim,        // TRIM LTRIM RTRIM (Which: a TTrim)
  bkCase,        // UPPER LOWER (Which: 1 for upper)
  bkLength,      // LENGTH of a text, an Integer
  bkSelect,      // IIF: A a Boolean, B where it is 1, C where it is 0 (both of the result's type)
  bkAbs,         // ABS of a number, of its type
  bkMod,         // MOD: Which 0 of two Integers into an Integer, 1 of numbers into a Double
  bkPower,       // POWER of numbers into a Double
  bkArith2,      // Which(Inner(A, B), C) over Doubles and constants into a Double, in one pass
  bkArith4,      // Which(Inner(A, B), Right(C, D)) over Doubles and constants into a Double, in one pass
};

enum TArith : uint8_t { arAdd, arSub, arMul, arDiv };
enum TLogic : uint8_t { lgAnd, lgOr, lgXor };
enum TTrim : uint8_t { trNone, trBoth, trLeft, trRight };

struct TRegister {
  TType Type;
  bool Constant;
  double Number;               // a number or Boolean constant
  std::string_view Text;       // a text constant, in the tree
};

struct TOp {
  TOpCode Code;
  uint8_t Which = 0;
  uint8_t Relations = 0;       // the relationships that give TRUE, Operands::TRelations
  uint8_t Inner = 0;           // bkArith2, bkArith4: the operation of the pair it computes first
  uint8_t Right = 0;           // bkArith4: the operation of its second pair
  uint8_t Trim = trNone;       // bkLikePrefix, bkLikeHead
  int32_t Out = 0;
  int32_t A = -1, B = -1, C = -1, D = -1;  // operand registers
  int32_t Column = -1;         // bkLoad: the index of its column in TBlockCode::Columns
  // bkArith, bkArith2, bkArith4: whether its rows are looked at for a value out of the finite
  // range; not where the one op that reads it carries such a value on
  bool Checked = true;
  std::vector<double> List{};
  std::string Text{};
};

// The code of one tree over the names and kinds of a set of columns; read
// only once built. It points into the tree, which must outlive it, and
// never into the flat code or the columns: each run binds the columns of
// its table.
struct TBlockCode {
  std::vector<std::string> Columns;  // the names its loads read
  std::vector<TRegister> Registers;
  std::vector<TOp> Ops;
  int32_t Result = -1;
};

// Makes ACode from AFlat, the flat code of a tree, over AColumns; false
// where an op has no kernel, and then every row is computed the variant way.
bool Compile(const Flat::TFlatCode& AFlat, const TColumns& AColumns, TBlockCode& ACode);

// The registers of one thread, and its marks of the rows to compute again.
class TBlockRun {
public:
  explicit TBlockRun(const TBlockCode& ACode);
  // The columns of a table of the code's names and kinds, for the runs
  // that follow; with ANanIsNull a NaN Double is a Null row.
  void Bind(const TColumns& AColumns, bool ANanIsNull);
  // Computes rows AFrom .. AFrom + ACount - 1 (ACount at most BlockRows,
  // AFrom a multiple of 8); Marks()[i] is then set for each row to compute
  // again, and for each row that ASelection (a bitmap of the table's rows,
  // or nullptr for all) leaves out. The last op writes its values straight
  // into AInto where it is given and the result is no text: ResultValues()
  // is then AInto, unless the result is a column read in place.
  void Run(int64_t AFrom, int32_t ACount, const uint8_t* ASelection, void* AInto = nullptr);
  const uint8_t* Marks() const { return FMarks.data(); }
  bool AnyMarked(int32_t ACount) const;
  TType ResultType() const { return FCode.Registers[static_cast<std::size_t>(FCode.Result)].Type; }
  // The result's values of the block, by ResultType(): doubles, int32_t,
  // bytes 0 / 1 or string_views.
  const void* ResultValues() const { return FAt[static_cast<std::size_t>(FCode.Result)]; }

private:
  struct TSlots;
  TARVEX_KERNEL_CLONES void Execute(const TOp& AOp, int64_t AFrom, int32_t ACount);
  void Arith4(const TOp& AOp, int32_t ACount);

  const TBlockCode& FCode;
  std::vector<const TColumns::TColumn*> FBound;  // by TBlockCode::Columns
  bool FNanIsNull = false;
  std::vector<uint8_t> FMarks;
  // Per register: its own storage, and where its values are for this block
  // (the storage, or the host's memory for a column read in place).
  std::vector<std::unique_ptr<double[]>> FDoubles;
  std::vector<std::unique_ptr<int32_t[]>> FInts;
  std::vector<std::unique_ptr<uint8_t[]>> FBools;
  std::vector<std::unique_ptr<std::string_view[]>> FTexts;
  std::vector<std::string> FArenas;  // bytes of texts a kernel made
  // Where a text register's views all lie, so that a kernel may read a
  // word of eight bytes at a time past a row's own bytes; Lo nullptr where
  // that is not known (constants, IIF). At least 16 bytes where known.
  struct TSpan {
    const char* Lo = nullptr;
    std::size_t Size = 0;
  };
  std::vector<TSpan> FSpans;         // by register
  std::vector<TSpan> FColumnSpans;   // by TBlockCode::Columns: a text column's bytes from its first row to its last
  std::vector<void*> FTo;            // where an op writes: the storage, or the result's memory
  std::vector<const void*> FAt;
  bool FInto = false;                // whether the result may be written into the caller's memory
};

}  // namespace Block
}  // namespace Ev
