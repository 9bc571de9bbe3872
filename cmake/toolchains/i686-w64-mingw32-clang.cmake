# 32-bit Windows console programs built by clang against Debian's MinGW-w64
# GCC runtime: the compiler that takes MSVC-style __asm blocks
# (-fasm-blocks) for a real Windows process.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
set(gcc_dir /usr/lib/gcc/${triple}/12-posix)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER ${triple}-windres)
# Without this sysroot clang also searches the host's /usr/include and
# picks up glibc's headers.
set(CMAKE_SYSROOT /usr/${triple})
# clang 14 does not find MinGW's C++ headers and libraries by itself.
set(CMAKE_CXX_FLAGS_INIT
  "-nostdinc++ -isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/${triple}")
# The header options above are compile options only; the driver's warning
# about them at link time says nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "--ld-path=/usr/bin/${triple}-ld -L${gcc_dir} -Wno-unused-command-line-argument")
# A static link needs winpthreads after libstdc++ and libgcc_eh, and
# clang's MinGW driver does not add it. A cache entry, because the Windows
# platform files would replace a plain variable with their own list.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lgcc_eh -lpthread -lkernel32"
  CACHE STRING "Libraries linked into every C++ program")
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
