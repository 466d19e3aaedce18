// The general exception class and the platform's own failures.
#pragma once

#include <exception>
#include <string>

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

}  // namespace Ev
