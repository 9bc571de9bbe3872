# 64-bit Windows console programs, MinGW-w64 GCC.
set(CMPFLAGS_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-gcc.cmake)
