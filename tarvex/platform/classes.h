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
  TComponent* FOwner;
  std::string FName;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};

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
  // All or nothing: EStreamError "Stream read error" / "Stream write error".
  void ReadBuffer(void* ABuffer, int32_t ACount);
  void WriteBuffer(const void* ABuffer, int32_t ACount);
};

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
  // EFCreateError / EFOpenError naming the file when it cannot be had.
  TFileStream(const std::string& AFileName, TFileMode AMode);
  ~TFileStream() override;
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t GetPosition() const override;
  void SetPosition(int64_t APosition) override;
  int64_t GetSize() const override;
  // Writes what is buffered; EStreamError when the system refuses.
  void Flush();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Ev
