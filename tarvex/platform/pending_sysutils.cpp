// Placeholders until the number routines land.
#include "tarvex/platform/classes.h"
#include "tarvex/platform/comctrls.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/variant.h"

namespace Ev {

namespace {
// Stands in for number and text conversion: apart from reading the decimal separator, each call
// throws a plain Exception through Pending, whatever its arguments.
[[noreturn]] void Pending() { throw Exception("the number routines not built yet"); }
}  // namespace

// Constant, since SetDecimalSeparator throws and stores nothing.
char GetDecimalSeparator() { return '.'; }
void SetDecimalSeparator(char) { Pending(); }
std::string FloatToStr(double) { Pending(); }
std::string FloatToStrF(double, TFloatFormat, int, int) { Pending(); }
double StrToFloat(const std::string&) { Pending(); }
// Throws where a caller may expect false, so testing the result is not enough here; the output
// argument stays untouched. TryStrToInt does the same.
bool TryStrToFloat(std::string_view, double&) { Pending(); }
int32_t StrToInt(const std::string&) { Pending(); }
bool TryStrToInt(std::string_view, int32_t&) { Pending(); }
std::string IntToHex(int32_t, int) { Pending(); }
std::string Trim(const std::string&) { Pending(); }
std::string TrimLeft(const std::string&) { Pending(); }
std::string TrimRight(const std::string&) { Pending(); }
std::string UpperCase(const std::string&) { Pending(); }
std::string LowerCase(const std::string&) { Pending(); }
std::string Format(const std::string&, std::initializer_list<std::string>) { Pending(); }
std::size_t GetMaxTextLength() { Pending(); }
void SetMaxTextLength(std::size_t) { Pending(); }
// Throws for every length, 0 included, so passing this check is not possible yet.
void CheckTextLength(std::size_t) { Pending(); }

}  // namespace Ev
