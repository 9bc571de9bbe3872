# Windows console programs with Debian's MinGW-w64 GCC, for the target that
# the including file names in CMPFLAGS_MINGW_TARGET. The -posix variants,
# because GoogleTest needs std::mutex, which the win32 threading variant
# lacks.
if(NOT CMPFLAGS_MINGW_TARGET MATCHES "^(i686|x86_64)-w64-mingw32$")
  message(FATAL_ERROR "mingw-w64-gcc.cmake: set CMPFLAGS_MINGW_TARGET first")
endif()
string(REGEX REPLACE "-.*" "" processor ${CMPFLAGS_MINGW_TARGET})
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${CMPFLAGS_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CMPFLAGS_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${CMPFLAGS_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CMPFLAGS_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Run what is built (tests, discovery) under wine. PE32+ programs go
# straight to Debian's 64-bit loader (wine64): the wine command starts the
# 32-bit loader whenever wine32 is installed, and on a kernel that runs no
# 32-bit program that loader cannot start at all, whatever it was to run.
# Where there is no separate 64-bit loader, wine itself runs both.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
if(processor STREQUAL "x86_64")
  find_program(CMPFLAGS_WINE64 wine64 PATHS /usr/lib/wine)
  if(CMPFLAGS_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMPFLAGS_WINE64})
  endif()
endif()
