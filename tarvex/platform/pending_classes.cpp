// Placeholders until components and streams land.
#include "tarvex/platform/classes.h"
#include "tarvex/platform/comctrls.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/variant.h"

namespace Ev {

namespace {
// Stands in for components, streams and tree nodes: nearly every member throws a plain Exception
// through Pending before it looks at its arguments. Pending is [[noreturn]], so members with a
// result need no return statement. Only constructing and destroying a TComponent works.
[[noreturn]] void Pending() { throw Exception("components and streams not built yet"); }
}  // namespace

// Keeps the owner pointer only; the owner is not told of the new component, and null is accepted.
TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {}
TComponent::~TComponent() {}
TComponent* TComponent::GetComponent(int32_t) const { Pending(); }
void RegisterComponents(const std::string&, const std::vector<std::string>&) { Pending(); }
const std::vector<TPaletteEntry>& GetRegisteredComponents() { Pending(); }
const std::vector<uint8_t>* FindGlyph(const std::string&) { Pending(); }
// Throws even for a count of 0, and as a plain Exception, so a handler for EStreamError does not
// catch it.
void TStream::ReadBuffer(void*, int32_t) { Pending(); }
void TStream::WriteBuffer(const void*, int32_t) { Pending(); }
int32_t TMemoryStream::Read(void*, int32_t) { Pending(); }
int32_t TMemoryStream::Write(const void*, int32_t) { Pending(); }
void TMemoryStream::SetPosition(int64_t) { Pending(); }
void TMemoryStream::Clear() { Pending(); }
// Empty but complete: the unique_ptr in FImpl needs the full type wherever it may delete it, as in
// the constructor and destructor below.
struct TFileStream::TImpl {};
TFileStream::TFileStream(const std::string&, TFileMode) { Pending(); }
TFileStream::~TFileStream() {}
int32_t TFileStream::Read(void*, int32_t) { Pending(); }
int32_t TFileStream::Write(const void*, int32_t) { Pending(); }
int64_t TFileStream::GetPosition() const { Pending(); }
void TFileStream::SetPosition(int64_t) { Pending(); }
int64_t TFileStream::GetSize() const { Pending(); }
void TFileStream::Flush() { Pending(); }
TTreeNode* TTreeNode::GetItem(int32_t) const { Pending(); }
int32_t TTreeNode::GetLevel() const { Pending(); }
void TTreeNodes::Clear() { Pending(); }
TTreeNode* TTreeNodes::AddChildObject(TTreeNode*, const std::string&, void*) { Pending(); }
TTreeNode* TTreeNodes::GetItem(int32_t) const { Pending(); }
std::vector<TTreeNode*> TTreeNodes::GetAll() const { Pending(); }

}  // namespace Ev
