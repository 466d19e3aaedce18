/*
 * Pins down the behaviour of the support classes: component ownership, the component palette and
 * its glyph, memory and file streams, and the tree view's nodes. Components log their own
 * destruction, so the order of freeing can be compared as a list of names. The stream tests share
 * two helpers, one writing a text at the current position and one rewinding and reading everything
 * back. File tests work in a scratch folder that the fixture makes before each test and deletes
 * after it. Registered palette entries are shared by the whole process, so that test looks only at
 * names with its own prefix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expect_raises.h"
#include "system_support.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// ---- components ----

// Notes its name in a shared log when it is freed.
class TProbe : public TComponent {
public:
  TProbe(TComponent* AOwner, std::vector<std::string>& ALog, const std::string& AName)
      : TComponent(AOwner), FLog(ALog) { SetName(AName); }
  // The name is still readable here because the base part, which holds it, is destroyed after this
  // body.
  ~TProbe() override { FLog.push_back(GetName()); }

private:
  // Held by reference, so the log must outlive every probe. The tests declare it before the owner,
  // since locals are destroyed in reverse order.
  std::vector<std::string>& FLog;
};

TEST(Component, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> Log;
  {
    TProbe Owner(nullptr, Log, "owner");
    auto* A = new TProbe(&Owner, Log, "a");  // owned from here on
    auto* B = new TProbe(&Owner, Log, "b");
    new TProbe(B, Log, "b1");  // owned by an owned component
    // Only direct components count: b1 belongs to b and is not in this list.
    ASSERT_EQ(Owner.GetComponentCount(), 2);
    EXPECT_EQ(Owner.GetComponent(0), A);
    EXPECT_EQ(Owner.GetComponent(1), B);
    EXPECT_EQ(A->GetOwner(), &Owner);
    EXPECT_EQ(B->GetComponentCount(), 1);
  }
  // a derived destructor runs before the base frees the owned components
  EXPECT_EQ(Log, (std::vector<std::string>{"owner", "b", "b1", "a"}));
}

TEST(Component, FreedBeforeItsOwnerLeavesTheOwnersList) {
  std::vector<std::string> Log;
  TComponent Owner;
  new TProbe(&Owner, Log, "kept");
  {
    // On the stack and owned at once. If its destructor did not take it off the owner's list, the
    // owner would later free it a second time.
    TProbe Early(&Owner, Log, "early");  // goes at the end of this scope
    new TProbe(&Early, Log, "early's");
    EXPECT_EQ(Owner.GetComponentCount(), 2);
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"early", "early's"}));
  // "kept" moves from index 0 of two to index 0 of one, and its name is not in the log yet because
  // the owner is still alive.
  ASSERT_EQ(Owner.GetComponentCount(), 1);
  EXPECT_EQ(Owner.GetComponent(0)->GetName(), "kept");
}

TEST(Component, ConstructorThatThrowsLeavesNoEntryBehind) {
  // The base constructor has already entered the object in the owner's list when this body throws.
  // C++ then runs only the base destructor, so that one must remove the entry; otherwise the owner
  // would be left with a pointer to freed memory.
  struct TFailing : TComponent {
    explicit TFailing(TComponent* AOwner) : TComponent(AOwner) { throw EConvertError("no"); }
  };
  TComponent Owner;
  EXPECT_THROW(new TFailing(&Owner), EConvertError);
  EXPECT_EQ(Owner.GetComponentCount(), 0);
}

TEST(Component, IndexOutsideTheListRaises) {
  TComponent Owner;
  // With one component, 0 is the only valid index, so the first case below tests an index equal to
  // the count.
  new TComponent(&Owner);
  const std::pair<int32_t, const char*> Cases[] = {
      {1, "List index out of bounds (1)"},
      {-1, "List index out of bounds (-1)"},
      {INT32_MIN, "List index out of bounds (-2147483648)"},
  };
  for (const auto& Case : Cases)
    ExpectRaises<EListError>([&] { Owner.GetComponent(Case.first); }, Case.second);
}

// ---- palette and glyph ----

TEST(Palette, RegistersEachClassOnce) {
  // The first registration wins, within a call and across calls: the second TSampleA is dropped,
  // and TSampleB stays on "Samples" although "Other" names it again.
  RegisterComponents("Samples", {"TSampleA", "TSampleB", "TSampleA"});
  RegisterComponents("Other", {"TSampleB", "TSampleC"});
  std::vector<std::string> Found;
  for (const TPaletteEntry& E : GetRegisteredComponents())
    if (E.ClassName.rfind("TSample", 0) == 0) Found.push_back(E.Page + "/" + E.ClassName);
  EXPECT_EQ(Found, (std::vector<std::string>{"Samples/TSampleA", "Samples/TSampleB", "Other/TSampleC"}));
}

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest.
// Bytes 76 02 00 00 (hex) give 0x276 = 630. An offset past the end makes at() throw.
uint32_t ReadLE(const std::vector<uint8_t>& ABytes, std::size_t AAt, int ASize) {
  uint32_t Value = 0;
  for (int I = ASize - 1; I >= 0; --I) Value = Value << 8 | ABytes.at(AAt + I);
  return Value;
}

TEST(Palette, GlyphIsA32By32SixteenColourBitmapFile) {
  const std::vector<uint8_t>* Glyph = FindGlyph("TZEVALUATOR");
  ASSERT_NE(Glyph, nullptr);
  const std::vector<uint8_t>& B = *Glyph;
  // 630 is 14 bytes of file header, 40 of info header, 64 of palette (16 entries of 4) and 512 of
  // pixels. It is an ASSERT because the unchecked indexing below relies on this size.
  ASSERT_EQ(B.size(), 630u);
  EXPECT_EQ(B[0], 'B');
  EXPECT_EQ(B[1], 'M');
  EXPECT_EQ(ReadLE(B, 2, 4), 630u);      // file size
  EXPECT_EQ(ReadLE(B, 6, 4), 0u);        // reserved
  EXPECT_EQ(ReadLE(B, 10, 4), 118u);     // pixels after headers and palette
  EXPECT_EQ(ReadLE(B, 14, 4), 40u);      // info header size
  EXPECT_EQ(ReadLE(B, 18, 4), 32u);      // width
  EXPECT_EQ(ReadLE(B, 22, 4), 32u);      // height, positive: bottom-up
  EXPECT_EQ(ReadLE(B, 26, 2), 1u);       // planes
  EXPECT_EQ(ReadLE(B, 28, 2), 4u);       // bits per pixel
  EXPECT_EQ(ReadLE(B, 30, 4), 0u);       // uncompressed
  EXPECT_EQ(ReadLE(B, 34, 4), 512u);     // 32 rows of 16 bytes
  EXPECT_EQ(ReadLE(B, 46, 4), 16u);      // colours used
  // The palette starts at 14 + 40 = 54, and the fourth byte of each entry is reserved.
  for (std::size_t I = 0; I < 16; ++I) EXPECT_EQ(B[54 + 4 * I + 3], 0) << "palette entry " << I;

  // a picture, not a blank: the border colour differs from the centre's
  auto Pixel = [&](int X, int Y) {  // Y from the top
    // Rows are stored from the bottom up, 16 bytes each with two pixels to a byte, the left one in
    // the high half. Pixel(15, 15) is at 118 + 16 * 16 + 7 = 381, in the low half.
    const uint8_t Byte = B[118 + 16 * (31 - Y) + X / 2];
    return X % 2 == 0 ? Byte >> 4 : Byte & 0x0F;
  };
  std::vector<int> Colours;
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 32; ++X) Colours.push_back(Pixel(X, Y));
  // unique drops only neighbouring duplicates, so the colours must be sorted for the distance to
  // be the number of distinct ones.
  std::sort(Colours.begin(), Colours.end());
  EXPECT_GE(std::distance(Colours.begin(), std::unique(Colours.begin(), Colours.end())), 3);
  EXPECT_NE(Pixel(0, 31), Pixel(15, 15));

  EXPECT_EQ(FindGlyph("TZEVALUATOR"), Glyph);  // one image, not a copy each time
  EXPECT_EQ(FindGlyph("TZPARSER"), nullptr);
  EXPECT_EQ(FindGlyph(""), nullptr);
}

// ---- memory stream ----

std::string ReadAll(TStream& AStream) {
  AStream.SetPosition(0);
  // The whole content is read in one call, so its size has to fit in 32 bits. The position is left
  // at the end, and a later write appends unless the caller moves it.
  std::string Text(static_cast<std::size_t>(AStream.GetSize()), '\0');
  AStream.ReadBuffer(Text.data(), static_cast<int32_t>(Text.size()));
  return Text;
}

void WriteText(TStream& AStream, const std::string& AText) {
  AStream.WriteBuffer(AText.data(), static_cast<int32_t>(AText.size()));
}

TEST(MemoryStream, WritesAtThePositionAndGrows) {
  TMemoryStream S;
  WriteText(S, "abc");
  // Writing four bytes at 1 replaces "bc" and goes on past the old end, so the size becomes 5, not
  // 3 + 4.
  S.SetPosition(1);
  WriteText(S, "XYZW");
  EXPECT_EQ(S.GetPosition(), 5);
  EXPECT_EQ(ReadAll(S), "aXYZW");

  S.SetPosition(8);  // beyond the end: reads nothing, a write fills the gap
  char Byte = '?';
  EXPECT_EQ(S.Read(&Byte, 1), 0);
  WriteText(S, "!");
  EXPECT_EQ(ReadAll(S), std::string("aXYZW\0\0\0!", 9));

  S.Clear();
  EXPECT_EQ(S.GetSize(), 0);
  EXPECT_EQ(S.GetPosition(), 0);
}

TEST(MemoryStream, ShortAndInvalidTransfersMoveNothing) {
  TMemoryStream S;
  WriteText(S, "hello");
  // Two of the five bytes are left from here, so asking for 3 falls short by one.
  S.SetPosition(3);
  char Buffer[8] = {};
  EXPECT_EQ(S.Read(Buffer, -1), 0);
  EXPECT_EQ(S.Write(Buffer, -1), 0);
  // A short ReadBuffer raises and leaves the position where it was, while Read below hands over
  // the two bytes there are.
  ExpectRaises<EStreamError>([&] { S.ReadBuffer(Buffer, 3); }, "Stream read error");
  EXPECT_EQ(S.GetPosition(), 3);
  ExpectRaises<EStreamError>([&] { S.ReadBuffer(Buffer, -1); }, "Stream read error");
  ExpectRaises<EStreamError>([&] { S.WriteBuffer(Buffer, -1); }, "Stream write error");
  ExpectRaises<EStreamError>([&] { S.SetPosition(-1); }, "Stream seek error");
  EXPECT_EQ(S.GetPosition(), 3);
  // A count of zero is valid and must not raise, even with a null buffer.
  S.ReadBuffer(nullptr, 0);
  S.WriteBuffer(nullptr, 0);
  EXPECT_EQ(S.Read(Buffer, 8), 2);  // what is there
  EXPECT_EQ(std::string(Buffer, 2), "lo");
  EXPECT_EQ(ReadAll(S), "hello");
}

TEST(MemoryStream, RefusesToGrowBeyond32Bits) {
  TMemoryStream S;
  // Position plus count would overflow 64 bits here, so the limits have to be tested without
  // forming that sum.
  S.SetPosition(INT64_MAX);
  char Byte = 'x';
  EXPECT_EQ(S.Read(&Byte, 1), 0);
  ExpectRaises<EStreamError>([&] { S.WriteBuffer(&Byte, 1); }, "Stream write error");
  // One byte at this place would need a size of 2^31, one more than INT32_MAX. Write reports 0
  // bytes, where WriteBuffer raises.
  S.SetPosition(INT32_MAX);
  EXPECT_EQ(S.Write(&Byte, 1), 0);
  EXPECT_EQ(S.GetSize(), 0);
}

// ---- file stream ----

class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = TestSystem::MakeScratchFolder("tarvex_classes_");
  }
  // Streams that are locals of a test body are already closed when this runs.
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string PathOf(const std::string& AName) const { return (FDir / AName).string(); }

  std::filesystem::path FDir;
};

TEST_F(FileStreamTest, FailuresNameTheFileAndTheReason) {
  const std::string Missing = PathOf("missing/x.bin");
  ExpectRaises<EFCreateError>([&] { TFileStream S(Missing, fmCreate); },
                              "Cannot create file \"" + Missing + "\". No such file or directory");
  ExpectRaises<EFOpenError>([&] { TFileStream S(Missing, fmOpenRead); },
                            "Cannot open file \"" + Missing + "\". No such file or directory");
  const std::string Dir = FDir.string();
  // On POSIX systems a plain read-only open of a folder succeeds, so the refusal takes more than
  // passing on a failed open.
  ExpectRaises<EFOpenError>([&] { TFileStream S(Dir, fmOpenRead); },
                            "Cannot open file \"" + Dir + "\". Is a directory");
  ExpectRaises<EFCreateError>([&] { TFileStream S(Dir, fmCreate); },
                              "Cannot create file \"" + Dir + "\". Is a directory");
}

TEST_F(FileStreamTest, RoundTripAcrossTheBuffer) {
  // pieces of many sizes, one larger than any buffer, so that every path is taken
  std::string Data;
  // The second term shifts the pattern every 251 bytes, so the data does not simply repeat every
  // 256 and a misplaced block shows up in the comparison.
  for (int I = 0; Data.size() < 300000; ++I) Data.push_back(static_cast<char>(I * 7 + I / 251));
  // The pieces add up to 201100 bytes; the remaining 98900 are written and read in one go.
  const std::vector<std::size_t> Pieces = {1, 4, 4, 16, 0, 70000, 3, 65535, 65536, 1};
  const std::string Path = PathOf("round.bin");
  {
    TFileStream S(Path, fmCreate);
    std::size_t At = 0;
    for (std::size_t P : Pieces) {
      S.WriteBuffer(Data.data() + At, static_cast<int32_t>(P));
      At += P;
      // Position and size must include bytes that are still in the buffer and not yet in the file.
      EXPECT_EQ(S.GetPosition(), static_cast<int64_t>(At));
      EXPECT_EQ(S.GetSize(), static_cast<int64_t>(At));
    }
    WriteText(S, Data.substr(At));
    // The next line asks the file system while the stream is still open, so buffered bytes would
    // be missing from the size without this.
    S.Flush();
    EXPECT_EQ(std::filesystem::file_size(Path), Data.size());
  }
  TFileStream S(Path, fmOpenRead);
  EXPECT_EQ(S.GetSize(), static_cast<int64_t>(Data.size()));
  std::string Back;
  std::size_t At = 0;
  for (std::size_t P : Pieces) {
    std::string Piece(P, '\0');
    S.ReadBuffer(Piece.data(), static_cast<int32_t>(P));
    Back += Piece;
    At += P;
    EXPECT_EQ(S.GetPosition(), static_cast<int64_t>(At));
  }
  std::string Rest(Data.size() - At, '\0');
  // Asks for 98910 bytes with 98900 left: Read returns what there is instead of raising.
  EXPECT_EQ(S.Read(Rest.data(), static_cast<int32_t>(Rest.size()) + 10), static_cast<int32_t>(Rest.size()));
  EXPECT_EQ(Back + Rest, Data);

  char Byte;
  EXPECT_EQ(S.Read(&Byte, 1), 0);  // at the end
  S.SetPosition(static_cast<int64_t>(Data.size()) - 2);
  char Two[4];
  // Only two bytes are left. The failed read must put the position back, so that the same two can
  // be read next.
  ExpectRaises<EStreamError>([&] { S.ReadBuffer(Two, 4); }, "Stream read error");
  EXPECT_EQ(S.GetPosition(), static_cast<int64_t>(Data.size()) - 2);
  S.ReadBuffer(Two, 2);
  EXPECT_EQ(std::string(Two, 2), Data.substr(Data.size() - 2));
  ExpectRaises<EStreamError>([&] { S.SetPosition(-1); }, "Stream seek error");
  // The raise is expected from the write call itself, not from a later flush, where the host could
  // no longer tell which write failed.
  ExpectRaises<EStreamError>([&] { S.WriteBuffer(Two, 1); },
                             "Cannot write file \"" + Path + "\". Bad file descriptor");
}

TEST_F(FileStreamTest, ReadsAndWritesMixAtTheSamePosition) {
  const std::string Path = PathOf("mixed.bin");
  TFileStream S(Path, fmCreate);
  WriteText(S, "abcdef");
  S.SetPosition(0);
  char Two[2];
  S.ReadBuffer(Two, 2);  // reads ahead into the buffer
  WriteText(S, "XY");    // lands at 2, not where the read-ahead stopped
  EXPECT_EQ(S.GetPosition(), 4);
  // Reading resumes right after the two written bytes, at 4. Leftover read-ahead from before the
  // write must not be used at a wrong offset.
  S.ReadBuffer(Two, 2);
  EXPECT_EQ(std::string(Two, 2), "ef");
  EXPECT_EQ(ReadAll(S), "abXYef");
  S.SetPosition(8);
  WriteText(S, "!");
  EXPECT_EQ(S.GetSize(), 9);
  EXPECT_EQ(ReadAll(S), std::string("abXYef\0\0!", 9));
}

TEST_F(FileStreamTest, CreateTruncatesAndTheDestructorWritesWhatIsLeft) {
  const std::string Path = PathOf("trunc.txt");
  { std::ofstream(Path) << "an older and longer content"; }
  { TFileStream S(Path, fmCreate); WriteText(S, "new"); }
  // Reading back just "new" shows both things: the old content was cut off, and the destructor
  // wrote the buffer without a Flush.
  TFileStream S(Path, fmOpenRead);
  EXPECT_EQ(ReadAll(S), "new");
}

// ---- tree view ----

TEST(TreeView, AddsItemsAndListsThemInPreorder) {
  TTreeView View;
  TTreeNodes& Items = View.GetItems();
  int Tag = 0;
  TTreeNode* A = Items.AddChildObject(nullptr, "a", &Tag);
  TTreeNode* B = Items.AddChildObject(nullptr, "b", nullptr);
  TTreeNode* A1 = Items.AddChildObject(A, "a1", nullptr);
  Items.AddChildObject(A1, "a1x", nullptr);
  Items.AddChildObject(A, "a2", nullptr);
  Items.AddChildObject(B, "b1", nullptr);

  // The count covers top-level items only, 2 of the 6 added.
  ASSERT_EQ(Items.GetCount(), 2);
  EXPECT_EQ(Items.GetItem(0), A);
  EXPECT_EQ(Items.GetItem(1), B);
  EXPECT_EQ(A->GetData(), &Tag);
  EXPECT_EQ(A->GetCount(), 2);
  EXPECT_EQ(A->GetItem(0), A1);
  EXPECT_EQ(A1->GetParent(), A);
  EXPECT_EQ(A->GetParent(), nullptr);
  EXPECT_EQ(A1->GetItem(0)->GetLevel(), 2);
  EXPECT_EQ(B->GetLevel(), 0);

  // Order follows the tree, not the calls: b was added before a1, yet a's whole branch is listed
  // ahead of it.
  std::vector<std::string> Texts;
  for (TTreeNode* N : Items.GetAll()) Texts.push_back(N->GetText());
  EXPECT_EQ(Texts, (std::vector<std::string>{"a", "a1", "a1x", "a2", "b", "b1"}));

  ExpectRaises<EListError>([&] { Items.GetItem(5); }, "List index out of bounds (5)");
  ExpectRaises<EListError>([&] { A->GetItem(-1); }, "List index out of bounds (-1)");
  ExpectRaises<EListError>([&] { A1->GetItem(0)->GetItem(0); }, "List index out of bounds (0)");

  // Clear frees the nodes, so A, B and A1 must not be used from here on.
  Items.Clear();
  EXPECT_EQ(Items.GetCount(), 0);
  EXPECT_TRUE(Items.GetAll().empty());
  Items.AddChildObject(nullptr, "again", nullptr);
  EXPECT_EQ(Items.GetAll().size(), 1u);
}

TEST(TreeView, UpdatesNest) {
  TTreeNodes Items;
  Items.EndUpdate();  // unmatched: stays at zero
  // If the unmatched EndUpdate had gone to -1, these two calls would reach only 1.
  Items.BeginUpdate();
  Items.BeginUpdate();
  EXPECT_EQ(Items.GetUpdateCount(), 2);
  Items.EndUpdate();
  Items.EndUpdate();
  Items.EndUpdate();
  EXPECT_EQ(Items.GetUpdateCount(), 0);
}

TEST(TreeView, DeepChainsNeitherWalkNorFreeByRecursion) {
  constexpr int Depth = 100000;
  // Makes each node the child of the one before it and returns the last, so the tree is a single
  // branch 100000 levels deep.
  auto BuildChain = [](TTreeNodes& AItems) {
    TTreeNode* Node = nullptr;
    for (int I = 0; I < Depth; ++I) Node = AItems.AddChildObject(Node, "n", nullptr);
    return Node;
  };
  TComponent Owner;
  auto* View = new TTreeView(&Owner);  // freed with the owner, chain and all
  TTreeNode* Deepest = BuildChain(View->GetItems());
  EXPECT_EQ(Deepest->GetLevel(), Depth - 1);
  const std::vector<TTreeNode*> All = View->GetItems().GetAll();
  ASSERT_EQ(All.size(), static_cast<std::size_t>(Depth));
  EXPECT_EQ(All.back(), Deepest);
  // The chain is freed in two ways: here by Clear, and the one built below by the view's
  // destructor when the owner goes. Freeing children by recursion could exhaust the stack in
  // either.
  View->GetItems().Clear();
  EXPECT_EQ(View->GetItems().GetCount(), 0);
  BuildChain(View->GetItems());
}

}  // namespace
}  // namespace Ev
