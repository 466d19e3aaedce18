// The records of one chunk of a file, read into column buffers.
//
// Every kept field is held as text in the layout of Apache Arrow's string
// arrays (int32 offsets into one byte buffer), so that the evaluator reads
// it in place and the writers copy it out as it was read. Beside the text,
// each cell carries the kind it was read as and, for numbers and Booleans,
// its value; BuildColumns hands each column over in the narrowest form that
// holds all of its cells.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvex/tarvex.h>

namespace Tool::Records {

enum TFormat : uint8_t { rfCsv, rfTsv, rfJsonl };

// How a cell was read; the kinds a --types override can ask for as well.
enum TCellKind : uint8_t { clNull, clDouble, clInteger, clCurrency, clBoolean, clText };

// The bytes that end an unquoted CSV field (or make it malformed), and so
// the bytes that make a written field need quotes.
inline bool IsCsvSpecial(char AByte, char ADelimiter) {
  return AByte == ADelimiter || AByte == '"' || AByte == '\n' || AByte == '\r';
}

// The line ends of AText: LF, CRLF and a lone CR, each once.
inline int64_t LineEnds(std::string_view AText) {
  int64_t ends = 0;
  for (std::size_t i = 0; i < AText.size(); ++i)
    ends += AText[i] == '\n' || (AText[i] == '\r' && (i + 1 == AText.size() || AText[i + 1] != '\n'));
  return ends;
}

// TSV is never quoted: a field holding one of these would break its row.
inline bool BreaksTsv(std::string_view AText) { return AText.find_first_of("\t\n\r") != std::string_view::npos; }

// What handing columns over had to build (bitmaps, variants), kept alive
// for as long as the columns are read.
struct TColumnHold {
  std::vector<std::vector<uint8_t>> Bitmaps;
  std::vector<std::vector<Ev::Variant>> Variants;
};

class TFieldColumn {
public:
  void Clear();
  // Appends a cell of the given kind; its text is always kept.
  void Add(std::string_view AText, TCellKind AKind) {
    FBytes.append(AText);
    FOffsets.push_back(static_cast<int32_t>(FBytes.size()));
    FKinds.push_back(AKind);
    FSeen |= 1u << AKind;
  }
  void AddDouble(std::string_view AText, double AValue) {
    Add(AText, clDouble);
    Put(FDoubles, AValue);
  }
  void AddInteger(std::string_view AText, int32_t AValue);
  void AddCurrency(std::string_view AText, int64_t AScaled);
  void AddBoolean(std::string_view AText, bool AValue);
  // Appends ACount Null cells of no text: rows never read.
  void AddNulls(int64_t ACount);
  // The value of a Double cell added without one.
  void SetDouble(int64_t ARow, double AValue) {
    if (FDoubles.size() < FKinds.size()) FDoubles.resize(FKinds.size());
    FDoubles[static_cast<std::size_t>(ARow)] = AValue;
  }
  // Turns cell ARow into a Null, its text kept (a value --types refused).
  void SetNull(int64_t ARow);

  int64_t GetRows() const { return static_cast<int64_t>(FKinds.size()); }
  std::string_view Text(int64_t ARow) const {
    return {FBytes.data() + FOffsets[ARow], static_cast<std::size_t>(FOffsets[ARow + 1] - FOffsets[ARow])};
  }
  TCellKind Kind(int64_t ARow) const { return static_cast<TCellKind>(FKinds[ARow]); }
  // Hands the column to AColumns under AName.
  void AddTo(Ev::TColumns& AColumns, const std::string& AName, TColumnHold& AHold);

private:
  // Value vectors grow only for the kinds a column holds; the rows between
  // stay zero and are never read.
  template <typename T>
  void Put(std::vector<T>& AValues, T AValue) {
    if (AValues.size() + 1 != FKinds.size()) AValues.resize(FKinds.size() - 1);
    AValues.push_back(AValue);
  }

  std::vector<int32_t> FOffsets{0};
  std::string FBytes;
  std::vector<uint8_t> FKinds;
  unsigned FSeen = 0;  // bit per TCellKind present
  std::vector<double> FDoubles;
  std::vector<int32_t> FIntegers;
  std::vector<int64_t> FScaled;
  std::vector<uint8_t> FBooleans;
};

// A field's bytes in its chunk as written, CSV's quotes included.
struct TCellSpan {
  int32_t From;
  int32_t Size;
};

struct TRecordProblem {
  int64_t Line;          // where the record starts, counted from 0 at the chunk's start
  std::string Message;
};

struct TRecordBatch {
  std::vector<TFieldColumn> Columns;  // one per kept field
  std::vector<int64_t> Lines;         // of each record, counted from 0 at the chunk's start
  // Each record's bytes in the chunk, its line end left out; Plain when
  // writing its fields again would give those bytes (no quotes, no CR).
  std::vector<std::pair<int32_t, int32_t>> Spans;
  std::vector<uint8_t> Plain;
  std::vector<Ev::TRowError> Refused;  // cells --types could not convert, by ascending row
  std::optional<TRecordProblem> Malformed;  // the records before it are complete
  int64_t LineFeeds = 0;  // line ends in the chunk (CSV: a lone CR too), when it is not malformed
  // Each record's field of a column the plan reads late, until FillLate
  // reads it; empty for the other columns.
  std::vector<std::vector<TCellSpan>> LateCells;

  int64_t GetRows() const { return static_cast<int64_t>(Lines.size()); }
  void Reset(std::size_t AColumns);
};

// What a reader keeps of each record.
struct TReadPlan {
  TFormat Format = rfCsv;
  std::size_t Fields = 0;                  // CSV/TSV: the header's field count
  std::vector<int> Kept;                   // CSV/TSV: batch column of each field, or -1
  std::vector<std::string> Keys;           // JSON lines: the key of each batch column
  std::vector<std::optional<TCellKind>> Types;  // per batch column: a --types override
  std::vector<uint8_t> Read;               // per batch column: an expression reads it, so its
                                           // cells get their kinds; the others are text to write
  char Delimiter = ',';                    // CSV: the field separator
  std::optional<char> Comment;             // lines that begin with it are skipped
  bool EmptyText = false;                  // CSV/TSV: an untyped empty field is the empty String
  // Per batch column (empty: none): read late, for the rows a filter keeps
  // (FillLate), never on the others; in JSON lines, the values of its
  // numbers. Never a typed column, whose refusals count on every row.
  std::vector<uint8_t> Late;

  bool IsLate(std::size_t AColumn) const { return AColumn < Late.size() && Late[AColumn]; }
};

// Every one of AFields fields kept, as text.
TReadPlan DelimitedPlan(TFormat AFormat, std::size_t AFields, char ADelimiter = ',');

// Reads AChunk, which starts at a record boundary, into ABatch. The last
// record may lack its line feed. Raises nothing for bad input: malformed
// records end the batch with Malformed set.
void ReadBatch(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch);

// Fills the late columns of ABatch, read from AChunk by ReadBatch, for the
// rows whose bit is set in ARows: CSV and TSV from their bytes (the others
// Null), JSON lines the values of their numbers (the others left unread).
void FillLate(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch, const uint8_t* ARows);

// The header of a CSV or TSV file: its field names and the bytes it takes,
// line end included, after the blank lines and comments before it (Skipped
// bytes, of Lines line ends). ADone tells that AText is the whole file;
// without it, nullopt asks for more text. A malformed header raises
// TMalformedHeader.
struct THeader {
  std::vector<std::string> Names;
  std::size_t Size = 0;     // the skipped bytes and the header
  std::size_t Skipped = 0;
  int64_t Lines = 0;        // line ends in the Size bytes
  int64_t SkippedLines = 0; // and in the Skipped bytes
};
struct TMalformedHeader : std::runtime_error {
  using std::runtime_error::runtime_error;
};
std::optional<THeader> ReadHeader(const TReadPlan& APlan, std::string_view AText, bool ADone);

// The length of the longest prefix of AText that ends at a record boundary
// (after a line end outside quotes, never a CR that may be the first half
// of a CRLF), 0 when there is none.
std::size_t CompleteRecords(const TReadPlan& APlan, std::string_view AText);

// A cell's kind and value by the reading rules: empty is Null (the empty
// String with AEmptyText), a number in the language's notation (sign,
// digits, "." and digits) a Double, the rest a String; with AType, that
// kind or a message saying why not, where an empty field is the empty
// String for str and Null for the others.
void AddField(TFieldColumn& AColumn, std::string_view AText, const std::optional<TCellKind>& AType,
              int64_t ARow, std::vector<Ev::TRowError>& ARefused, bool AEmptyText = false);

// Whether AText is a number in JSON's notation.
bool IsJsonNumber(std::string_view AText);

// Appends AText, the cell of row ARow, to column AColumn by the plan: a
// typed or read field by the value rules, any other as text.
inline void AddCellAt(const TReadPlan& APlan, TRecordBatch& ABatch, std::size_t AColumn, std::string_view AText,
                      int64_t ARow) {
  if (APlan.Read[AColumn] || APlan.Types[AColumn])
    AddField(ABatch.Columns[AColumn], AText, APlan.Types[AColumn], ARow, ABatch.Refused, APlan.EmptyText);
  else
    ABatch.Columns[AColumn].Add(AText, clText);
}

// The cell of the record being read.
inline void AddCell(const TReadPlan& APlan, TRecordBatch& ABatch, std::size_t AColumn, std::string_view AText) {
  AddCellAt(APlan, ABatch, AColumn, AText, ABatch.GetRows());
}

}  // namespace Tool::Records
