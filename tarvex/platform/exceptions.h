// The general exception class and the platform's own failures.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Ev {

class Exception : public std::exception {
public:
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

private:
  std::string FMessage;
};

// Each platform failure only inherits the base constructor.
struct EVariantError : Exception { using Exception::Exception; };  // variant conversion
struct EConvertError : Exception { using Exception::Exception; };  // text to number
struct EListError : Exception { using Exception::Exception; };     // list index
struct EIntOverflow : Exception { using Exception::Exception; };   // 32-bit arithmetic
struct ERangeError : Exception { using Exception::Exception; };    // text index
struct EZeroDivide : Exception { using Exception::Exception; };
struct EOverflow : Exception { using Exception::Exception; };      // floating point
struct EOutOfMemory : Exception { using Exception::Exception; };
struct EInvalidCast : Exception { using Exception::Exception; };
struct EStreamError : Exception { using Exception::Exception; };
struct EFOpenError : EStreamError { using EStreamError::EStreamError; };
struct EFCreateError : EStreamError { using EStreamError::EStreamError; };

// The platform's messages, one table (exceptions.cpp); "%s" stands for each
// argument in turn.
enum TPlatformMessage : uint8_t {
  pmListIndex,         // "List index out of bounds (%s)"
  pmRowCount,          // "Row count out of range (%s)"
  pmIntOverflow,       // "Integer overflow"
  pmRangeCheck,        // "Range check error"
  pmZeroDivide,        // "Division by zero"
  pmFloatOverflow,     // "Floating point overflow"
  pmCurrencyOverflow,  // "Currency overflow"
  pmOutOfMemory,       // "Out of memory"
  pmInvalidCast,       // "Invalid class typecast"
  pmInvalidVariantOp,  // "Invalid variant operation"
  pmVariantConvert,    // "Could not convert variant of type (%s) into type (%s)"
  pmNotAValue,         // "'%s' is not a valid %s value"
  pmFormatInvalid,     // "Format '%s' invalid or incompatible with argument"
  pmFloatFormat,       // "Unsupported floating point format"
  pmStreamRead,        // "Stream read error"
  pmStreamWrite,       // "Stream write error"
  pmStreamSeek,        // "Stream seek error"
  pmCannotCreateFile,  // "Cannot create file \"%s\". %s"
  pmCannotOpenFile,    // "Cannot open file \"%s\". %s"
  pmCannotReadFile,    // "Cannot read file \"%s\". %s"
  pmCannotWriteFile,   // "Cannot write file \"%s\". %s"
};

std::string PlatformMessage(TPlatformMessage AMessage, std::initializer_list<std::string_view> AArgs = {});

// Throws a TError carrying the message.
template <typename TError>
[[noreturn]] void Raise(TPlatformMessage AMessage, std::initializer_list<std::string_view> AArgs = {}) {
  throw TError(PlatformMessage(AMessage, AArgs));
}

}  // namespace Ev
