// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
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

}  // namespace Ev::Fuzz
