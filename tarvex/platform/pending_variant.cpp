// Placeholders until variants land.
#include "tarvex/platform/classes.h"
#include "tarvex/platform/comctrls.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/variant.h"

namespace Ev {

namespace {
// Stands in for variants: conversions, comparison and operators throw through Pending, while the
// two shared constants and Release must work without it.
[[noreturn]] void Pending() { throw Exception("variants not built yet"); }
}  // namespace

// Built during static initialization at the latest, where an escaping exception ends the program,
// so MakeNull must not come to depend on Pending.
const Variant Null = Variant::MakeNull();
const Variant Unassigned;
std::string& Variant::MutableStr() { Pending(); }
Variant Variant::MakeText(TVarType, std::string) { Pending(); }
// Does nothing instead of calling Pending, because an exception leaving a noexcept function calls
// std::terminate.
void Variant::Release() noexcept {}
std::string VarToLStr(const Variant&) { Pending(); }
std::string VarToStr(const Variant&) { Pending(); }
int32_t VarToInt(const Variant&) { Pending(); }
double VarToReal(const Variant&) { Pending(); }
bool VarToBool(const Variant&) { Pending(); }
Currency VarToCurr(const Variant&) { Pending(); }
TVariantRelationship VarCmp(const Variant&, const Variant&) { Pending(); }
// Throws before touching the left operand, which keeps its value; the other operators down to
// VarNot do likewise.
void VarAdd(Variant&, const Variant&) { Pending(); }
void VarSub(Variant&, const Variant&) { Pending(); }
void VarMul(Variant&, const Variant&) { Pending(); }
void VarRDiv(Variant&, const Variant&) { Pending(); }
void VarAnd(Variant&, const Variant&) { Pending(); }
void VarOr(Variant&, const Variant&) { Pending(); }
void VarXor(Variant&, const Variant&) { Pending(); }
void VarNot(Variant&) { Pending(); }
const char* VarTypeName(TVarType) { Pending(); }

}  // namespace Ev
