# The machine the build is for, in the names its packages need, taken from the
# compiler's target rather than from the machine that builds, so that a cross
# build is packaged for the machine it runs on: the machine as uname -m names
# it there (the tarball's name), Debian's and RPM's architecture, and the
# target's GNU strip; with the version and the maintainer. Written for
# packaging/make-packages and the release checks to ${KRESTIX_GENERATED}/target,
# and the Debian control file made with Debian's architecture.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE KRESTIX_TARGET_TRIPLE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(KRESTIX_TARGET_TRIPLE MATCHES "^x86_64-")
  set(KRESTIX_MACHINE x86_64)
  set(KRESTIX_DEBIAN_ARCHITECTURE amd64)
  set(KRESTIX_RPM_ARCHITECTURE x86_64)
elseif(KRESTIX_TARGET_TRIPLE MATCHES "^aarch64-")
  set(KRESTIX_MACHINE aarch64)
  set(KRESTIX_DEBIAN_ARCHITECTURE arm64)
  set(KRESTIX_RPM_ARCHITECTURE aarch64)
elseif(KRESTIX_TARGET_TRIPLE MATCHES "^i[3-6]86-")
  set(KRESTIX_MACHINE i686)
  set(KRESTIX_DEBIAN_ARCHITECTURE i386)
  set(KRESTIX_RPM_ARCHITECTURE i686)
elseif(KRESTIX_TARGET_TRIPLE MATCHES "^arm.*-gnueabihf$")
  # Debian's armhf is ARMv7 with hardware floating point, which a Raspberry
  # Pi 2 or later reports as armv7l.
  set(KRESTIX_MACHINE armv7l)
  set(KRESTIX_DEBIAN_ARCHITECTURE armhf)
  set(KRESTIX_RPM_ARCHITECTURE armv7hl)
elseif(NOT CMAKE_CROSSCOMPILING)
  # Another machine builds for itself.
  set(KRESTIX_MACHINE ${CMAKE_HOST_SYSTEM_PROCESSOR})
  set(KRESTIX_RPM_ARCHITECTURE ${CMAKE_HOST_SYSTEM_PROCESSOR})
  find_program(KRESTIX_DPKG dpkg)
  if(KRESTIX_DPKG)
    execute_process(COMMAND ${KRESTIX_DPKG} --print-architecture OUTPUT_VARIABLE KRESTIX_DEBIAN_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
else()
  message(STATUS "Packages: no package names for the target ${KRESTIX_TARGET_TRIPLE}")
  return()
endif()

# A cross build strips with its toolchain's strip; a build for this machine
# with GNU strip, since llvm-strip fails on a static binary.
if(CMAKE_CROSSCOMPILING)
  set(KRESTIX_TARGET_STRIP ${CMAKE_STRIP})
else()
  set(KRESTIX_TARGET_STRIP strip)
endif()
file(WRITE ${KRESTIX_GENERATED}/target
     "version=${KRESTIX_VERSION}\nmachine=${KRESTIX_MACHINE}\ndebian_architecture=${KRESTIX_DEBIAN_ARCHITECTURE}\n"
     "rpm_architecture=${KRESTIX_RPM_ARCHITECTURE}\nstrip=${KRESTIX_TARGET_STRIP}\nmaintainer=${KRESTIX_MAINTAINER}\n")
if(KRESTIX_DEBIAN_ARCHITECTURE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/control.in ${KRESTIX_GENERATED}/debian/control @ONLY)
endif()
