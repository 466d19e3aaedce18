/*
 * Turns a TPlatformMessage and its arguments into the finished text that Raise puts into the
 * exception it throws. The enum value directly indexes one constant table, and each "%s" found
 * there takes the next argument.
 */
#include "tarvex/platform/exceptions.h"

#include <array>

namespace Ev {

namespace {

// Entries must stand in the order of TPlatformMessage. The size comes from its last enumerator, so
// a message added after that one must also change the bound here.
constexpr std::array<std::string_view, pmCannotWriteFile + 1> PlatformMessages = {
    "List index out of bounds (%s)",
    "Row count out of range (%s)",
    "Integer overflow",
    "Range check error",
    "Division by zero",
    "Floating point overflow",
    "Currency overflow",
    "Out of memory",
    "Invalid class typecast",
    "Invalid variant operation",
    "Could not convert variant of type (%s) into type (%s)",
    "'%s' is not a valid %s value",
    "Format '%s' invalid or incompatible with argument",
    "Unsupported floating point format",
    "Stream read error",
    "Stream write error",
    "Stream seek error",
    "Cannot create file \"%s\". %s",
    "Cannot open file \"%s\". %s",
    "Cannot read file \"%s\". %s",
    "Cannot write file \"%s\". %s",
};

}  // namespace

// Plain substitution, not Format: Format raises a platform error itself.
std::string PlatformMessage(TPlatformMessage AMessage, std::initializer_list<std::string_view> AArgs) {
  const std::string_view text = PlatformMessages[AMessage];
  std::string message;
  const std::string_view* arg = AArgs.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With no arguments left, "%s" is copied as it stands; surplus arguments are ignored. Inserted
    // text is not scanned again, so a "%s" inside a file name stays literal.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && arg != AArgs.end()) {
      message += *arg++;
      ++i;
    } else {
      message += text[i];
    }
  }
  return message;
}

}  // namespace Ev
