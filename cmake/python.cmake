# Decides TARVEX_BUILD_PYTHON: the Python module is built by default at top
# level when Python's headers and pybind11 are both found. Debian's own
# interpreter is the one looked for first: its NumPy, pandas and Dask are the
# ones the module is tested with. Name another with -DPython_EXECUTABLE=...
#
# Sanitized, fuzzing and cross builds leave the module out by default: an
# instrumented extension cannot be loaded into an interpreter that is not,
# and the interpreter found here runs on this machine only.

if(NOT DEFINED Python_EXECUTABLE AND DEFINED PYTHON_EXECUTABLE)
  set(Python_EXECUTABLE ${PYTHON_EXECUTABLE} CACHE FILEPATH "The interpreter the Python module is built for")
elseif(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is built for")
endif()

set(tarvex_python_found OFF)
set(tarvex_python_why "")
if(NOT PROJECT_IS_TOP_LEVEL)
  set(tarvex_python_why "not the top-level project")
elseif(TARVEX_SANITIZE OR TARVEX_SANITIZE_THREAD OR TARVEX_BUILD_FUZZ)
  set(tarvex_python_why "a sanitized build")
elseif(CMAKE_CROSSCOMPILING)
  set(tarvex_python_why "a cross build")
else()
  find_package(Python 3.8 COMPONENTS Interpreter Development.Module QUIET)
  if(Python_Interpreter_FOUND AND Python_Development.Module_FOUND)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(pybind11_FOUND)
      set(tarvex_python_found ON)
    else()
      set(tarvex_python_why "pybind11 not found (Debian: pybind11-dev)")
    endif()
  else()
    set(tarvex_python_why "no headers for ${Python_EXECUTABLE} (Debian: python3-dev)")
  endif()
endif()

option(TARVEX_BUILD_PYTHON "Build the Python module tarvex" ${tarvex_python_found})
if(TARVEX_BUILD_PYTHON AND NOT tarvex_python_found)
  # asked for where it is not the default: what it needs must be there
  find_package(Python 3.8 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 2.6 CONFIG REQUIRED)
elseif(NOT TARVEX_BUILD_PYTHON)
  if(tarvex_python_why STREQUAL "")
    set(tarvex_python_why "TARVEX_BUILD_PYTHON is OFF")
  endif()
  message(STATUS "tarvex: ${tarvex_python_why}, the Python module is not built")
endif()
