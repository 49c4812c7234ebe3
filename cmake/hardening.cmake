# The default build is hardened as Debian hardens its packages: a stack
# protector, checked string and memory calls, the relocations read-only and
# bound at start, and a position-independent executable. A build that brings
# its own _FORTIFY_SOURCE (dpkg-buildflags does) keeps it.
option(NULLMARK_HARDEN "Build with a stack protector, _FORTIFY_SOURCE, full RELRO and PIE" ON)

if(NULLMARK_HARDEN AND NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong)
  # _FORTIFY_SOURCE works only with optimisation (without it glibc warns), and
  # under the sanitizers their own checks of the same calls take its place.
  if(NOT NULLMARK_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(-Wl,-z,relro,-z,now)
endif()

# The Windows executable: loaded at a random base (ASLR) and with its data
# never executable (DEP). Recent binutils set both by default; asked for here
# so that an older linker cannot leave them out. scripts/check-windows-exe.sh
# checks them.
if(WIN32)
  add_link_options(-Wl,--dynamicbase,--nxcompat)
endif()
