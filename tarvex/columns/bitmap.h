// Validity and selection bitmaps in Arrow's layout: bit i % 8 (least
// significant first) of byte i / 8 stands for row i.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ev {

inline std::size_t BitmapBytes(int64_t ARows) { return static_cast<std::size_t>((ARows + 7) / 8); }

inline bool BitAt(const uint8_t* ABitmap, int64_t ARow) {
  return ABitmap[static_cast<std::size_t>(ARow >> 3)] >> (ARow & 7) & 1;
}

inline void SetBit(uint8_t* ABitmap, int64_t ARow) {
  ABitmap[static_cast<std::size_t>(ARow >> 3)] |= static_cast<uint8_t>(1u << (ARow & 7));
}

inline void ClearBit(uint8_t* ABitmap, int64_t ARow) {
  ABitmap[static_cast<std::size_t>(ARow >> 3)] &= static_cast<uint8_t>(~(1u << (ARow & 7)));
}

}  // namespace Ev
