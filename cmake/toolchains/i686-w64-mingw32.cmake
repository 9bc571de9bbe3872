# 32-bit Windows console programs, MinGW-w64 GCC.
set(CMPFLAGS_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-gcc.cmake)
