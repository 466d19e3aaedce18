// Shared by the test programs: an exception matched by exact type and message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "tarvex/platform/exceptions.h"

namespace Ev {

// Runs AAction and expects exactly EType, not a subclass, carrying AMessage.
template <class EType = Exception, class TAction>
void ExpectRaises(TAction&& AAction, const std::string& AMessage) {
  try {
    AAction();
    ADD_FAILURE() << "nothing raised, expected: " << AMessage;
  } catch (const Exception& E) {
    EXPECT_EQ(typeid(E), typeid(EType)) << E.what();
    EXPECT_EQ(E.Message(), AMessage);
  }
}

}  // namespace Ev
