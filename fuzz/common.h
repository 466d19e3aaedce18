// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev::Fuzz {

inline std::vector<uint8_t> Save(const TZEvaluator& AEvaluator) {
  TMemoryStream stream;
  AEvaluator.SaveToStream(stream);
  return stream.GetData();
}

inline void Load(TZEvaluator& AEvaluator, const uint8_t* AData, std::size_t ASize) {
  TMemoryStream stream;
  if (ASize > 0) stream.Write(AData, static_cast<int32_t>(ASize));
  stream.SetPosition(0);
  AEvaluator.LoadFromStream(stream);
  if (stream.GetPosition() > stream.GetSize()) std::abort();
}

// A tree must save to bytes that load back and save to the very same bytes.
// An empty text (or one of comments only) leaves no tree to save.
inline void CheckRoundTrip(const TZEvaluator& AEvaluator) {
  if (AEvaluator.GetExprTree() == nullptr) return;
  const std::vector<uint8_t> saved = Save(AEvaluator);
  TZEvaluator reloaded;
  Load(reloaded, saved.data(), saved.size());
  if (Save(reloaded) != saved) std::abort();
}

// A variable's value drawn from the seed and its name: any kind, numbers of
// any bit pattern.
inline uint64_t Mix(uint64_t ASeed, const std::string& AName) {
  uint64_t h = ASeed ^ 0x9E3779B97F4A7C15ull;
  for (const char c : AName) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

inline Variant ValueFor(uint64_t ASeed, const std::string& AName) {
  const uint64_t h = Mix(ASeed, AName);
  const uint64_t bits = ASeed * (h | 1);
  switch (h % 7) {
    case 0: return Null;
    case 1: return Unassigned;
    case 2: return VarFromBool(bits & 1);
    case 3: return VarFromInt(static_cast<int32_t>(bits));
    case 4: {
      double value;  // any bit pattern, NaN and infinities included
      std::memcpy(&value, &bits, sizeof value);
      return VarFromReal(value);
    }
    case 5: return VarFromCurr(Currency::FromScaled(static_cast<int64_t>(bits)));
    default: return VarFromLStr(AName.substr(0, bits % (AName.size() + 1)) + std::to_string(bits % 100));
  }
}

// What the evaluation targets read from an input: a byte of flags (bit 0
// picks the decimal separator, bit 2 the standard precedence), eight bytes
// that seed the values, then the text. False for an input too short to hold them.
struct TEvalInput {
  uint8_t Flags = 0;
  uint64_t Seed = 0;
  std::string Text;
};

inline bool ReadEvalInput(const uint8_t* AData, std::size_t ASize, TEvalInput& AInput) {
  if (ASize < 9) return false;
  SetMaxTextLength(1 << 20);  // keep REPLICATE within the fuzzer's memory
  SetDecimalSeparator((AData[0] & 1) ? ',' : '.');
  AInput.Flags = AData[0];
  std::memcpy(&AInput.Seed, AData + 1, sizeof AInput.Seed);
  AInput.Text.assign(reinterpret_cast<const char*>(AData + 9), ASize - 9);
  return true;
}

// Bound variables: one value per name and run, of a kind drawn from the
// seed and the name; a quarter of the names stay with the handler.
struct TBoundValues {
  struct TCell {
    int Kind = 0;  // double, int32_t, bool, std::string, Variant
    double D = 0;
    int32_t I = 0;
    bool B = false;
    std::string S;
    Variant V;
  };
  std::map<std::string, TCell> Cells;  // node-based: the bindings point into it

  void Choose(const TZEvaluator& AEvaluator, uint64_t ASeed) {
    for (const std::string& name : AEvaluator.GetVariableNames()) {
      const uint64_t h = Mix(ASeed, name);
      if (h % 4 != 0) Cells[name].Kind = static_cast<int>(h / 4 % 5);
    }
  }
  void Draw(uint64_t ASeed) {
    for (auto& [name, cell] : Cells) {
      const Variant value = ValueFor(ASeed, name);
      const uint64_t bits = Mix(ASeed + 1, name);
      double real;
      std::memcpy(&real, &bits, sizeof real);
      static const double reals[] = {0, 1.5, -2, 3, 1e308, -1e308, 0.5, -0.0, 1e-300, 7};
      cell.D = bits % 4 ? reals[bits / 4 % (sizeof reals / sizeof *reals)] : real;
      cell.I = static_cast<int32_t>(bits);
      cell.B = bits & 1;
      cell.S = name.substr(0, bits % (name.size() + 1)) + std::to_string(bits % 100);
      cell.V = value;
    }
  }
  void BindIn(TZEvaluator& AEvaluator) const {
    for (const auto& [name, cell] : Cells) {
      switch (cell.Kind) {
        case 0: AEvaluator.Bind(name, &cell.D); break;
        case 1: AEvaluator.Bind(name, &cell.I); break;
        case 2: AEvaluator.Bind(name, &cell.B); break;
        case 3: AEvaluator.Bind(name, &cell.S); break;
        default: AEvaluator.Bind(name, &cell.V); break;
      }
    }
  }
  // What a handler assigning a bound name's value gives; false for a name
  // that is not bound.
  bool Answer(const std::string& AName, Variant& AValue) const {
    const auto found = Cells.find(AName);
    if (found == Cells.end()) return false;
    const TCell& cell = found->second;
    switch (cell.Kind) {
      case 0: AValue = VarFromReal(cell.D); break;
      case 1: AValue = VarFromInt(cell.I); break;
      case 2: AValue = VarFromBool(cell.B); break;
      case 3: AValue = VarFromLStr(cell.S); break;
      default: AValue = cell.V; break;
    }
    return true;
  }
};

// Replaces nothing, but being derived it walks the tree.
class TWalkingEvaluator : public TZEvaluator {};

}  // namespace Ev::Fuzz
