// Shared by the test programs: an exception matched by exact type and message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <typeinfo>

#include "tarvex/platform/exceptions.h"

namespace Ev {

// Runs AAction and tells whether it raised exactly AType, not a subclass,
// carrying AMessage.
template <class TAction>
::testing::AssertionResult Raises(TAction&& AAction, const std::type_info& AType, const std::string& AMessage) {
  try {
    AAction();
  } catch (const Exception& e) {
    if (typeid(e) != AType)
      return ::testing::AssertionFailure() << "raised " << typeid(e).name() << ": " << e.what();
    if (e.Message() != AMessage) return ::testing::AssertionFailure() << "message: " << e.what();
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "raised nothing, expected: " << AMessage;
}

// Runs AAction and expects exactly EType carrying AMessage.
template <class EType = Exception, class TAction>
void ExpectRaises(TAction&& AAction, const std::string& AMessage) {
  EXPECT_TRUE(Raises(std::forward<TAction>(AAction), typeid(EType), AMessage));
}

}  // namespace Ev
