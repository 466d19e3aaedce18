# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads);
# the programs run under wine, through CMake's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVEX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVEX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVEX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries linked in, so that a program runs wherever it is
# copied (and under wine without a path to the toolchain's DLLs); the main
# thread gets the 8 MiB stack a Linux program has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,8388608")

find_program(TARVEX_WINE NAMES wine64 wine HINTS /usr/lib/wine)
# Without address randomization: now and then the randomized heap lands where
# wine must map its shared user data, and the process dies before main
# ("failed to map the shared user data").
find_program(TARVEX_SETARCH setarch)
if(TARVEX_WINE AND TARVEX_SETARCH)
  execute_process(COMMAND ${TARVEX_SETARCH} x86_64 -R true RESULT_VARIABLE TARVEX_SETARCH_FAILS
    OUTPUT_QUIET ERROR_QUIET)
endif()
if(TARVEX_WINE AND TARVEX_SETARCH AND TARVEX_SETARCH_FAILS EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEX_SETARCH} x86_64 -R ${TARVEX_WINE})
elseif(TARVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEX_WINE})
else()
  message(WARNING "wine not found: the programs build, but the tests cannot run")
endif()
