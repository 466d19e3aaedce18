// Saved trees built byte by byte, for the streams no parse gives: damaged
// ones, loaded-only kinds and codes, trees of any depth.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {

using TBytes = std::vector<uint8_t>;

// A stream holding ABytes, positioned at its start.
inline std::unique_ptr<TMemoryStream> StreamOf(const TBytes& ABytes) {
  auto stream = std::make_unique<TMemoryStream>();
  if (!ABytes.empty()) stream->Write(ABytes.data(), static_cast<int32_t>(ABytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Little-endian fields, appended in the order written.
struct TTreeBuilder {
  TBytes B;
  TTreeBuilder& U8(uint8_t AValue) { B.push_back(AValue); return *this; }
  TTreeBuilder& I16(uint16_t AValue) { return U8(AValue & 0xFF).U8(static_cast<uint8_t>(AValue >> 8)); }
  TTreeBuilder& I32(int32_t AValue) {
    const auto v = static_cast<uint32_t>(AValue);
    return I16(static_cast<uint16_t>(v & 0xFFFF)).I16(static_cast<uint16_t>(v >> 16));
  }
  TTreeBuilder& I64(uint64_t AValue) {
    return I32(static_cast<int32_t>(AValue & 0xFFFFFFFF)).I32(static_cast<int32_t>(AValue >> 32));
  }
  TTreeBuilder& Text(const std::string& AText) {
    I32(static_cast<int32_t>(AText.size()));
    B.insert(B.end(), AText.begin(), AText.end());
    return *this;
  }
  // Tag and working text.
  TTreeBuilder& Header(const std::string& AWorkText) { return U8(stExpression).Text(AWorkText); }
  // A node with a 16-byte record: kind word, reserved words, 8 payload bytes.
  TTreeBuilder& Plain(TExprType AType, int32_t AChildren, uint16_t AKind, uint64_t APayload) {
    U8(AType).I32(AChildren).I32(AKind);
    return I16(AKind).I16(0).I16(0).I16(0).I64(APayload);
  }
  TTreeBuilder& Str(TExprType AType, int32_t AChildren, const std::string& AText,
                    int32_t AKind = varString) {
    return U8(AType).I32(AChildren).I32(AKind).Text(AText);
  }
  TTreeBuilder& Op(int32_t ACode, int32_t AChildren = 2) {
    return Plain(etOperator, AChildren, varInteger, static_cast<uint32_t>(ACode));
  }
  TTreeBuilder& Num(double AValue) {
    return Plain(etConstant, 0, varDouble, std::bit_cast<uint64_t>(AValue));
  }
  TTreeBuilder& Unknown(int32_t AChildren) { return Plain(etUnknown, AChildren, varNull, 0); }
};

// ADepth nested NOTs down to one constant.
// The evaluator's tree saved and loaded back in place of the parsed one.
inline void SaveAndReload(TZEvaluator& AEvaluator) {
  TMemoryStream stream;
  AEvaluator.SaveToStream(stream);
  stream.SetPosition(0);
  AEvaluator.LoadFromStream(stream);
}

inline TBytes DeepTree(int32_t ADepth) {
  TTreeBuilder builder;
  builder.Header("deep ");
  for (int32_t i = 1; i < ADepth; ++i) builder.Op(opNOT, 1);
  builder.Num(1);
  return builder.B;
}

}  // namespace Ev
