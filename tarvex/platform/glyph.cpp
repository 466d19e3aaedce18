// The palette glyph "TZEVALUATOR": a framed "=" as a 32 x 32, 16-colour
// BMP file image, built at compile time from the picture below.
#include <array>
#include <cstddef>

#include "tarvex/platform/classes.h"

namespace Ev {

namespace {

constexpr int GlyphSide = 32;
constexpr std::size_t RowBytes = (GlyphSide * 4 / 8 + 3) / 4 * 4;  // rows pad to 4 bytes
constexpr std::size_t FileHeaderSize = 14, InfoHeaderSize = 40, PaletteSize = 16 * 4;
constexpr std::size_t PixelOffset = FileHeaderSize + InfoHeaderSize + PaletteSize;
constexpr std::size_t GlyphFileSize = PixelOffset + RowBytes * GlyphSide;
static_assert(GlyphFileSize == 630);

// Top row first, one palette index (hex digit) a pixel; the bottom-left
// pixel's colour is the one a palette shows as transparent.
constexpr const char* GlyphPicture[GlyphSide] = {
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDD444444444444444444444444DDDD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFCCCCCCCCCCCCCCFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDD4FFFFFFFFFFFFFFFFFFFFFFFF48DD",
    "DDDD444444444444444444444444D8DD",
    "DDDD8888888888888888888888888DDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
};

// The standard 16 colours, as red, green, blue.
constexpr uint8_t GlyphColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

constexpr uint8_t HexValue(char C) {
  return static_cast<uint8_t>(C <= '9' ? C - '0' : C - 'A' + 10);
}

constexpr bool PictureIsWellFormed() {
  for (const char* Row : GlyphPicture) {
    for (int X = 0; X < GlyphSide; ++X)
      if (!((Row[X] >= '0' && Row[X] <= '9') || (Row[X] >= 'A' && Row[X] <= 'F'))) return false;
    if (Row[GlyphSide] != '\0') return false;
  }
  return true;
}
static_assert(PictureIsWellFormed(), "32 hex digits a row");

using TGlyphBytes = std::array<uint8_t, GlyphFileSize>;

constexpr void PutLE(TGlyphBytes& ABytes, std::size_t AAt, uint32_t AValue, int ASize) {
  for (int I = 0; I < ASize; ++I) ABytes[AAt + I] = static_cast<uint8_t>(AValue >> (8 * I));
}

constexpr TGlyphBytes BuildGlyph() {
  TGlyphBytes B{};
  // BITMAPFILEHEADER
  B[0] = 'B';
  B[1] = 'M';
  PutLE(B, 2, GlyphFileSize, 4);
  PutLE(B, 10, PixelOffset, 4);
  // BITMAPINFOHEADER: positive height, so rows run bottom-up
  PutLE(B, 14, InfoHeaderSize, 4);
  PutLE(B, 18, GlyphSide, 4);
  PutLE(B, 22, GlyphSide, 4);
  PutLE(B, 26, 1, 2);  // planes
  PutLE(B, 28, 4, 2);  // bits per pixel
  PutLE(B, 30, 0, 4);  // uncompressed
  PutLE(B, 34, RowBytes * GlyphSide, 4);
  PutLE(B, 38, 2835, 4);  // 72 dots per inch
  PutLE(B, 42, 2835, 4);
  PutLE(B, 46, 16, 4);  // colours used
  PutLE(B, 50, 16, 4);  // colours important
  // palette, as blue, green, red, reserved
  for (std::size_t I = 0; I < 16; ++I) {
    B[FileHeaderSize + InfoHeaderSize + 4 * I] = GlyphColours[I][2];
    B[FileHeaderSize + InfoHeaderSize + 4 * I + 1] = GlyphColours[I][1];
    B[FileHeaderSize + InfoHeaderSize + 4 * I + 2] = GlyphColours[I][0];
  }
  // pixels, two a byte, the left one in the high nibble
  for (int Y = 0; Y < GlyphSide; ++Y) {
    const char* Row = GlyphPicture[GlyphSide - 1 - Y];
    for (int X = 0; X < GlyphSide; X += 2)
      B[PixelOffset + RowBytes * Y + X / 2] =
          static_cast<uint8_t>(HexValue(Row[X]) << 4 | HexValue(Row[X + 1]));
  }
  return B;
}

constexpr TGlyphBytes GlyphBytes = BuildGlyph();

}  // namespace

const std::vector<uint8_t>* FindGlyph(const std::string& AName) {
  static const std::vector<uint8_t> TZEvaluatorGlyph(GlyphBytes.begin(), GlyphBytes.end());
  return AName == "TZEVALUATOR" ? &TZEvaluatorGlyph : nullptr;
}

}  // namespace Ev
