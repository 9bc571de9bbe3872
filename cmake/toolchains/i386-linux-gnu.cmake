# 32-bit x86 Linux with a host compiler and Debian's multilib libraries
# (g++-multilib). The compilers are the preset's choice: g++ for the plain
# 32-bit build, clang++ where MSVC-style __asm blocks (-fasm-blocks) must be
# compiled.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
