# GoogleTest for the test programs: the installed package, or built here from
# its sources when the installed one cannot be linked (another standard
# library, another system).
set(TARVEX_GTEST_SOURCE_DIR "" CACHE PATH
  "Build GoogleTest from these sources (its googletest folder) instead of finding it")
if(TARVEX_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARVEX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)  # newer sources name them themselves
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
