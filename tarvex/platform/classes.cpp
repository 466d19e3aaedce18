#include "tarvex/platform/classes.h"

#include <algorithm>
#include <cassert>

#include "tarvex/platform/exceptions.h"

namespace Ev {

// ---- list errors ----

void ListIndexError(int32_t AIndex) {
  // digits by hand: numbers never go through the C library's formatting
  char Digits[12];
  char* P = Digits + sizeof Digits;
  int64_t Value = AIndex;
  const bool Negative = Value < 0;
  if (Negative) Value = -Value;
  do {
    *--P = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  if (Negative) *--P = '-';
  Raise<EListError>(pmListIndex, {std::string_view(P, static_cast<std::size_t>(Digits + sizeof Digits - P))});
}

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  // the owner's unique_ptr takes over; a throwing derived constructor still
  // runs this base's destructor, which gives the pointer back
  if (FOwner) FOwner->FComponents.emplace_back(this);
}

TComponent::~TComponent() {
  // last first, each detached before it goes so that it leaves our list alone
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> Child = std::move(FComponents.back());
    FComponents.pop_back();
    Child->FOwner = nullptr;
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto It = std::find_if(FComponents.rbegin(), FComponents.rend(),
                         [AComponent](const auto& C) { return C.get() == AComponent; });
  assert(It != FComponents.rend());
  if (It == FComponents.rend()) return;
  (void)It->release();  // the component is being freed by someone else
  FComponents.erase(std::next(It).base());
}

TComponent* TComponent::GetComponent(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetComponentCount()) ListIndexError(AIndex);
  return FComponents[static_cast<std::size_t>(AIndex)].get();
}

// ---- palette registry ----

namespace {
std::vector<TPaletteEntry>& Palette() {
  static std::vector<TPaletteEntry> Entries;
  return Entries;
}
}  // namespace

// A class keeps the page it was first registered on.
void RegisterComponents(const std::string& APage, const std::vector<std::string>& AClassNames) {
  std::vector<TPaletteEntry>& Entries = Palette();
  for (const std::string& ClassName : AClassNames) {
    const bool Known = std::any_of(Entries.begin(), Entries.end(), [&](const TPaletteEntry& E) {
      return E.ClassName == ClassName;
    });
    if (!Known) Entries.push_back({APage, ClassName});
  }
}

const std::vector<TPaletteEntry>& GetRegisteredComponents() { return Palette(); }

}  // namespace Ev
