// Saved trees: a tag byte, the tokenizer's working text, then the node
// records depth-first, root first. All integers are little-endian.
//
//   record: kind (1) | child count (4) | value kind K (4) | value | children
//   value:  K 256 or 8: length (4) and the 8-bit text
//           other K:    16 bytes laid out as an Automation VARIANT: kind (2),
//                       three reserved words (6), payload (8)
//
// Neither side seeks, so a saved expression can sit inside a larger stream.
// Both walks are iterative. The writer hands nothing to the stream until the
// whole save is made; the reader checks every length and count against
// what the stream still holds before it reserves anything, and builds the
// new tree and text aside, so a failed load changes nothing.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/program.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/system.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

// Kind, child count, value kind and the shortest value (an empty text).
constexpr int64_t MinRecordSize = 1 + 4 + 4 + 4;
constexpr int32_t PlainRecordSize = 16;
// Deepest tree a load accepts, and so a save writes. Ten times what parsing
// and evaluation guarantee, and more than evaluation manages on a default
// stack, so it never turns away a tree that could be computed; it bounds how
// deep any walk over a loaded tree must go.
constexpr std::size_t LoadDepthLimit = 100000;

[[noreturn]] void InvalidFile() { Error(_sInvalidFile); }

void StoreLE(uint8_t* ADest, uint64_t AValue, int ABytes) {
  for (int i = 0; i < ABytes; ++i) ADest[i] = static_cast<uint8_t>(AValue >> (8 * i));
}

uint64_t LoadLE(const uint8_t* ASource, int ABytes) {
  uint64_t value = 0;
  for (int i = 0; i < ABytes; ++i) value |= uint64_t{ASource[i]} << (8 * i);
  return value;
}

// Gathers the whole save and hands it to the stream only once it is
// complete, so a save that fails writes nothing.
class TRecordWriter {
public:
  explicit TRecordWriter(TStream& AStream) : FStream(AStream) {}

  void Bytes(const void* AData, std::size_t ACount) {
    const auto* data = static_cast<const uint8_t*>(AData);
    FBuffer.insert(FBuffer.end(), data, data + ACount);
  }
  void Byte(uint8_t AValue) { Bytes(&AValue, 1); }
  void Int32(int32_t AValue) {
    uint8_t bytes[4];
    StoreLE(bytes, static_cast<uint32_t>(AValue), 4);
    Bytes(bytes, 4);
  }
  // Length and bytes; a text the format cannot state is refused.
  void Text(const std::string& AText) {
    if (AText.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      Raise<EStreamError>(pmStreamWrite);
    Int32(static_cast<int32_t>(AText.size()));
    Bytes(AText.data(), AText.size());
  }
  void Flush() {
    std::size_t done = 0;
    while (done < FBuffer.size()) {
      const auto piece = static_cast<int32_t>(std::min<std::size_t>(FBuffer.size() - done, ChunkSize));
      FStream.WriteBuffer(FBuffer.data() + done, piece);
      done += static_cast<std::size_t>(piece);
    }
    FBuffer.clear();
  }

private:
  static constexpr std::size_t ChunkSize = 1 << 20;
  TStream& FStream;
  std::vector<uint8_t> FBuffer;
};

// Reads exact byte counts; running out of stream is a damaged file.
class TRecordReader {
public:
  // The stream does not grow while it is read: its size is taken once. A
  // plain memory stream is read in place, and its position set once at the
  // end to just after what was read, as reading it piece by piece would.
  explicit TRecordReader(TStream& AStream)
      : FStream(AStream), FLeft(std::max<int64_t>(0, AStream.GetSize() - AStream.GetPosition())) {
    if (typeid(AStream) == typeid(TMemoryStream) && FLeft > 0) {
      auto& memory = static_cast<TMemoryStream&>(AStream);
      FStart = AStream.GetPosition();
      FInPlace = memory.GetData().data() + FStart;
    }
  }
  ~TRecordReader() {
    if (FInPlace) FStream.SetPosition(FStart + FRead);  // within the data: cannot fail
  }
  TRecordReader(const TRecordReader&) = delete;
  TRecordReader& operator=(const TRecordReader&) = delete;

  void Bytes(void* AData, int32_t ACount) {
    if (ACount <= 0) return;
    if (FInPlace) {
      if (ACount > FLeft) {
        FRead += FLeft;  // a short read takes what there is, as the stream's own would
        InvalidFile();
      }
      std::memcpy(AData, FInPlace + FRead, static_cast<std::size_t>(ACount));
      FRead += ACount;
    } else if (FStream.Read(AData, ACount) != ACount) {
      InvalidFile();
    }
    FLeft -= ACount;
  }
  uint8_t Byte() {
    uint8_t value;
    Bytes(&value, 1);
    return value;
  }
  int32_t Int32() {
    uint8_t bytes[4];
    Bytes(bytes, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(LoadLE(bytes, 4)));
  }
  // A length the rest of the stream cannot hold fails before anything is
  // reserved.
  std::string Text(int32_t ALength) {
    if (ALength < 0 || ALength > Unclaimed()) InvalidFile();
    std::string text(static_cast<std::size_t>(ALength), '\0');
    Bytes(text.data(), ALength);
    return text;
  }
  // A node announces its children: each needs at least one short record.
  void Announce(int32_t ACount) {
    if (ACount <= 0) return;
    FPending += ACount * MinRecordSize;
    if (Unclaimed() < 0) InvalidFile();
  }
  void BeginRecord() { FPending -= MinRecordSize; }

private:
  // Bytes left once the announced records have had their least share.
  int64_t Unclaimed() const { return FLeft - FPending; }

  TStream& FStream;
  int64_t FLeft;
  int64_t FPending = 0;
  const uint8_t* FInPlace = nullptr;  // a memory stream's data, read in place
  int64_t FStart = 0, FRead = 0;
};

void WritePlainValue(TRecordWriter& AWriter, const Variant& AValue) {
  uint8_t record[PlainRecordSize] = {};
  const TVarType kind = VarType(AValue);
  StoreLE(record, kind, 2);
  uint8_t* payload = record + 8;
  switch (kind) {
    case varSmallint: StoreLE(payload, static_cast<uint16_t>(AValue.SmallintValue()), 2); break;
    case varInteger: StoreLE(payload, static_cast<uint32_t>(AValue.IntValue()), 4); break;
    case varSingle: StoreLE(payload, std::bit_cast<uint32_t>(AValue.SingleValue()), 4); break;
    case varDouble: StoreLE(payload, std::bit_cast<uint64_t>(AValue.DoubleValue()), 8); break;
    case varCurrency: StoreLE(payload, static_cast<uint64_t>(AValue.CurrencyValue().Scaled), 8); break;
    case varBoolean: StoreLE(payload, AValue.BoolValue() ? 0xFFFF : 0, 2); break;
    case varByte: payload[0] = AValue.ByteValue(); break;
    default: break;  // Empty and Null carry no payload
  }
  AWriter.Bytes(record, PlainRecordSize);
}

// Only plain values are accepted; a number that is no number is damage too,
// since no value the system computes with is infinite or NaN.
Variant ReadPlainValue(TRecordReader& AReader, int32_t AKind) {
  uint8_t record[PlainRecordSize];
  AReader.Bytes(record, PlainRecordSize);
  if (static_cast<int32_t>(LoadLE(record, 2)) != AKind) InvalidFile();
  const uint8_t* payload = record + 8;
  switch (AKind) {
    case varEmpty: return Variant();
    case varNull: return Variant::MakeNull();
    case varSmallint: return VarFromSmallint(static_cast<int16_t>(LoadLE(payload, 2)));
    case varInteger: return VarFromInt(static_cast<int32_t>(static_cast<uint32_t>(LoadLE(payload, 4))));
    case varSingle: {
      const float value = std::bit_cast<float>(static_cast<uint32_t>(LoadLE(payload, 4)));
      if (!std::isfinite(value)) InvalidFile();
      return VarFromSingle(value);
    }
    case varDouble: {
      const double value = std::bit_cast<double>(LoadLE(payload, 8));
      if (!std::isfinite(value)) InvalidFile();
      return VarFromReal(value);
    }
    case varCurrency: return VarFromCurr(Currency::FromScaled(static_cast<int64_t>(LoadLE(payload, 8))));
    case varBoolean: return VarFromBool(LoadLE(payload, 2) != 0);
    case varByte: return VarFromByte(payload[0]);
    default: InvalidFile();
  }
}

void WriteRecord(TRecordWriter& AWriter, const TZExprNode& ANode) {
  AWriter.Byte(ANode.GetExprType());
  AWriter.Int32(ANode.GetArgs().Count());
  const Variant& value = ANode.GetValue();
  if (value.IsText()) {
    AWriter.Int32(varString);  // wide text goes back as String
    AWriter.Text(value.StrValue());
  } else {
    AWriter.Int32(VarType(value));
    WritePlainValue(AWriter, value);
  }
}

// A tree deeper than a load accepts is refused, never written as a file
// that cannot be read back (a long chain of operators parses that deep).
void WriteTree(TRecordWriter& AWriter, const TZExprNode& ARoot) {
  struct TPending {
    const TZExprNode* Node;
    std::size_t Depth;
  };
  std::vector<TPending> pending{{&ARoot, 1}};
  while (!pending.empty()) {
    const TPending next = pending.back();
    pending.pop_back();
    if (next.Depth > LoadDepthLimit) Error(_sTooDeeplyNested);
    WriteRecord(AWriter, *next.Node);
    const TArgsObjectList& args = next.Node->GetArgs();
    for (int32_t i = args.Count(); i-- > 0;) pending.push_back({&args[i], next.Depth + 1});
  }
}

// One record without its children; AChildCount gets what it announced.
std::unique_ptr<TZExprNode> ReadRecord(TRecordReader& AReader, int32_t& AChildCount) {
  const uint8_t kind = AReader.Byte();
  if (kind > etFunction) InvalidFile();
  AChildCount = AReader.Int32();
  const int32_t valueKind = AReader.Int32();
  auto node = std::make_unique<TZExprNode>();
  node->SetExprType(static_cast<TExprType>(kind));
  if (valueKind == varString || valueKind == varOleStr)
    node->SetValue(VarFromLStr(AReader.Text(AReader.Int32())));
  else
    node->SetValue(ReadPlainValue(AReader, valueKind));
  AReader.Announce(AChildCount);
  return node;
}

std::unique_ptr<TZExprNode> ReadTree(TRecordReader& AReader) {
  struct TOpen {
    TZExprNode* Node;
    int32_t ChildrenLeft;
  };
  int32_t count = 0;
  std::unique_ptr<TZExprNode> root = ReadRecord(AReader, count);
  std::vector<TOpen> open;
  if (count > 0) open.push_back({root.get(), count});
  while (!open.empty()) {
    TOpen& top = open.back();
    if (top.ChildrenLeft == 0) {
      open.pop_back();
      continue;
    }
    --top.ChildrenLeft;
    if (open.size() >= LoadDepthLimit) InvalidFile();  // the child would lie deeper
    AReader.BeginRecord();
    std::unique_ptr<TZExprNode> child = ReadRecord(AReader, count);
    TZExprNode* raw = child.get();
    top.Node->GetArgs().Add(std::move(child));
    if (count > 0) open.push_back({raw, count});
  }
  return root;
}

// A name beside the target that no other save of this process or another
// one uses at the same time.
std::string TempNameBeside(const std::string& AFileName) {
  static std::atomic<int32_t> Counter{0};
  return AFileName + ".~" + IntToHex(static_cast<int32_t>(System::ProcessId()), 8) +
         IntToHex(Counter.fetch_add(1), 8) + ".tmp";
}

}  // namespace

void TZExprNode::SaveToStream(TStream& AStream) const {
  TRecordWriter writer(AStream);
  WriteTree(writer, *this);
  writer.Flush();
}

void TZExprNode::LoadFromStream(TStream& AStream) {
  TRecordReader reader(AStream);
  std::unique_ptr<TZExprNode> loaded = ReadTree(reader);
  FExprType = loaded->FExprType;
  FValue = std::move(loaded->FValue);
  FArgs = std::move(loaded->FArgs);
}

void TZEvaluator::SaveToStream(TStream& AStream) const {
  if (!FExprTree) Error(_sMissingExprTree);
  TRecordWriter writer(AStream);
  writer.Byte(stExpression);
  writer.Text(FParser->WorkText());
  WriteTree(writer, *FExprTree);
  writer.Flush();
}

void TZEvaluator::LoadFromStream(TStream& AStream) {
  CheckNotEvaluating();
  TRecordReader reader(AStream);
  if (reader.Byte() != stExpression) InvalidFile();
  std::string text = reader.Text(reader.Int32());
  // The working text is the source plus its end marker.
  if (text.size() > FTextLengthLimit + 1) Error(_sTextTooLong);
  std::unique_ptr<TZExprNode> tree = ReadTree(reader);
  // Complete: only now does the component change.
  FreeExprTree();
  ForgetCompiled();
  FExprTree = std::move(tree);
  FParser->FText = std::move(text);
  FUnusedPosition = 0;
}

// The file is written aside and renamed over the target once every byte is
// out, so a failure never leaves a half-written file in place of a good one.
// A device or a FIFO is written into, and a link is saved through: renamed
// over, either would be a plain file in its place.
void TZEvaluator::SaveToFile(const std::string& AFileName) const {
  if (!FExprTree) Error(_sMissingExprTree);
  if (System::FileIsDevice(AFileName)) {
    TFileStream stream(AFileName, fmCreate);
    SaveToStream(stream);
    stream.Flush();
    return;
  }
  const std::string target = System::FileLinkTarget(AFileName);
  const std::string temp = TempNameBeside(target);
  try {
    {
      std::unique_ptr<TFileStream> stream;
      try {
        stream = std::make_unique<TFileStream>(temp, fmCreate);
      } catch (const EFCreateError& e) {
        // The temporary's name means nothing to the caller: name the target.
        std::string message = e.Message();
        if (const auto at = message.find(temp); at != std::string::npos)
          message.replace(at, temp.size(), AFileName);
        throw EFCreateError(message);
      }
      SaveToStream(*stream);
      stream->Flush();
    }
    System::FileCopyMode(target, temp);
    if (const std::error_code reason = System::FileRenameOver(temp, target))
      Raise<EFCreateError>(pmCannotCreateFile, {AFileName, reason.message()});
  } catch (...) {
    System::FileRemove(temp);
    throw;
  }
}

// A pipe, a FIFO or a device tells no size: it is read whole first, as
// far as a saved tree of the longest text could reach.
void TZEvaluator::LoadFromFile(const std::string& AFileName) {
  CheckNotEvaluating();
  TFileStream stream(AFileName, fmOpenRead);
  if (!System::FileIsDevice(AFileName)) return LoadFromStream(stream);
  const int64_t limit = 64 * static_cast<int64_t>(FTextLengthLimit + 1);
  TMemoryStream whole;
  char buffer[1 << 16];
  for (int32_t got; (got = stream.Read(buffer, sizeof buffer)) > 0;) {
    whole.Write(buffer, got);
    if (whole.GetSize() > limit) InvalidFile();
  }
  whole.SetPosition(0);
  LoadFromStream(whole);
}

}  // namespace Ev
