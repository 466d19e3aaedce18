// Component base, component registry and byte streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ev {

// A component with an owner is freed by its owner (create it with new and
// hand it over); without one, by whoever holds it. Freeing a component first
// takes it off its owner's list.
class TComponent {
public:
  explicit TComponent(TComponent* AOwner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const { return FOwner; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& AName) { FName = AName; }
  int32_t GetComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* GetComponent(int32_t AIndex) const;  // EListError outside 0..count-1

private:
  void RemoveComponent(TComponent* AComponent);

  TComponent* FOwner;
  std::string FName;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};

// Raises EListError "List index out of bounds (<index>)"; shared by the
// bounds-checked lists.
[[noreturn]] void ListIndexError(int32_t AIndex);

// Design-time palette: component class names by page, and their glyphs.
struct TPaletteEntry {
  std::string Page;
  std::string ClassName;
};
void RegisterComponents(const std::string& APage, const std::vector<std::string>& AClassNames);
const std::vector<TPaletteEntry>& GetRegisteredComponents();
// The bytes of a glyph bitmap (a BMP file image) by resource name, or
// nullptr when there is none. "TZEVALUATOR" is built in.
const std::vector<uint8_t>* FindGlyph(const std::string& AName);

class TStream {
public:
  virtual ~TStream() = default;
  // Each returns the number of bytes moved.
  virtual int32_t Read(void* ABuffer, int32_t ACount) = 0;
  virtual int32_t Write(const void* ABuffer, int32_t ACount) = 0;
  virtual int64_t GetPosition() const = 0;
  virtual void SetPosition(int64_t APosition) = 0;
  virtual int64_t GetSize() const = 0;
  // A negative count moves nothing. SetPosition raises EStreamError
  // "Stream seek error" for a negative position.
  // All or nothing: EStreamError "Stream read error" / "Stream write error",
  // with the position as it was.
  void ReadBuffer(void* ABuffer, int32_t ACount);
  void WriteBuffer(const void* ABuffer, int32_t ACount);
};

// Grows as it is written; a position beyond the end reads nothing and a
// write there fills the gap with zeros. Holds at most 2^31 - 1 bytes: a
// write beyond that moves nothing.
class TMemoryStream : public TStream {
public:
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t GetPosition() const override { return FPosition; }
  void SetPosition(int64_t APosition) override;
  int64_t GetSize() const override { return static_cast<int64_t>(FData.size()); }
  const std::vector<uint8_t>& GetData() const { return FData; }
  void Clear();

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

enum TFileMode : uint8_t { fmCreate, fmOpenRead };

class TFileStream : public TStream {
public:
  // fmCreate creates or truncates, for reading and writing; fmOpenRead opens
  // for reading. EFCreateError / EFOpenError naming the file and the system's
  // reason when it cannot be had. Later failures of the system raise
  // EStreamError "Cannot read file ..." / "Cannot write file ...".
  TFileStream(const std::string& AFileName, TFileMode AMode);
  // Writes what is still buffered, but cannot report a failure: call Flush.
  ~TFileStream() override;
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t GetPosition() const override;
  void SetPosition(int64_t APosition) override;
  int64_t GetSize() const override;
  // Writes what is buffered and has the system keep it on disk;
  // EStreamError when the system refuses.
  void Flush();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Ev
