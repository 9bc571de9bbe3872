# The hardening of Debian's own packages (dpkg-buildflags with
# hardening=+all), for the builds that are shipped. MinGW takes the same
# compiler options; its PE images get ASLR and NX from the linker instead of
# PIE and RELRO. _FORTIFY_SOURCE needs optimisation, so Debug builds go
# without it.
if(CMPFLAGS_HARDEN)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  if(WIN32)
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  else()
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()
