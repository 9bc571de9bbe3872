# A 32-bit x86 Linux build on a 64-bit x86 machine runs its programs
# natively, unless the kernel has no 32-bit compatibility mode (some
# virtual machines' kernels do not): there every 32-bit program fails with
# "Exec format error". Such a build then runs its tests under qemu-i386, as
# a cross build does, and leaves out the process tests, which need the
# kernel's own terminals and signals for the program. Included after
# project(), before any target, so that every test takes the emulator.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR
    AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$"
    AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/runs-32-bit)
  file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
  try_compile(cmpflags_probe_built ${probe_dir}/build SOURCES ${probe_dir}/probe.cpp
    COPY_FILE ${probe_dir}/probe)
  set(cmpflags_probe_status "not built")
  if(cmpflags_probe_built)
    execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE cmpflags_probe_status
      OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT cmpflags_probe_status STREQUAL "0")
    find_program(CMPFLAGS_QEMU_I386 qemu-i386)
    if(NOT CMPFLAGS_QEMU_I386)
      message(FATAL_ERROR "This machine's kernel runs no 32-bit x86 program (${cmpflags_probe_status}), "
        "and qemu-i386 (Debian's qemu-user) is not there to run them instead")
    endif()
    message(STATUS "This machine's kernel runs no 32-bit x86 program: the tests run under "
      "${CMPFLAGS_QEMU_I386}, without the process tests")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMPFLAGS_QEMU_I386})
  endif()
endif()
