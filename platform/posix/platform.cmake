# The services that POSIX systems share with WASI, and the ECMA-48 terminal's,
# are in platform/posix_wasi, which the web build compiles too.
target_sources(krestix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/files.cpp
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/ecma48_video.cpp)
# Blocks as large as a plain copy tool's.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=131072)

# Installation in the usual places, for the tarball and the packages.
# The manual page and the Debian changelog, compressed as Debian wants them:
# gzip -9n keeps no name and no time in the file.
set(KRESTIX_MANUAL_PAGE ${KRESTIX_GENERATED}/man/krestix.1.gz)
set(KRESTIX_DEBIAN_CHANGELOG ${KRESTIX_GENERATED}/debian/changelog.gz)
add_custom_command(
  OUTPUT ${KRESTIX_MANUAL_PAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${KRESTIX_GENERATED}/krestix.1 ${KRESTIX_GENERATED}/man/krestix.1
  COMMAND gzip -9nf ${KRESTIX_GENERATED}/man/krestix.1
  DEPENDS ${KRESTIX_GENERATED}/krestix.1
  VERBATIM)
add_custom_command(
  OUTPUT ${KRESTIX_DEBIAN_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KRESTIX_GENERATED}/debian
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md -DVERSION=${KRESTIX_VERSION}
          -DMAINTAINER=${KRESTIX_MAINTAINER} -DOUTPUT=${KRESTIX_GENERATED}/debian/changelog -P
          ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.cmake
  COMMAND gzip -9nf ${KRESTIX_GENERATED}/debian/changelog
  DEPENDS NEWS.md packaging/changelog.cmake
  VERBATIM)
add_custom_target(krestix_documents ALL DEPENDS ${KRESTIX_MANUAL_PAGE} ${KRESTIX_DEBIAN_CHANGELOG})

# Each package's README names its own files.
krestix_user_readme(
  KRESTIX_TARBALL_README tarball
  [=[This folder holds `bin/krestix`, the program, which needs no installing; its
manual page, `share/man/man1/krestix.1.gz`, which
`man -l share/man/man1/krestix.1.gz` shows from the folder that holds `bin/`
and `share/`; and, beside this README in `share/doc/krestix/`, the news of
each version, `NEWS.md`, and the licence, `LICENSE`.]=]
  "krestix saves/GLIX/GLIXLGE" saves/GLIX/GLIXLGE folder)
krestix_user_readme(
  KRESTIX_DEB_README deb
  [=[The package installs `/usr/bin/krestix`; its manual page, which `man krestix`
shows (on a minimal system, once `sudo apt install man-db` has installed
`man`); and, beside this README in `/usr/share/doc/krestix/`, the news of each
version, `changelog.gz`, and the licence, `copyright`.
`sudo apt remove krestix` takes it away again.]=]
  "krestix saves/GLIX/GLIXLGE" saves/GLIX/GLIXLGE package)
krestix_user_readme(
  KRESTIX_RPM_README rpm
  [=[The package installs `/usr/bin/krestix`; its manual page, which `man krestix`
shows; beside this README in `/usr/share/doc/krestix/`, the news of each
version, `NEWS.md`; and the licence, `/usr/share/licenses/krestix/LICENSE`.
`sudo dnf remove krestix` (or `sudo zypper remove krestix`) takes it away
again.]=]
  "krestix saves/GLIX/GLIXLGE" saves/GLIX/GLIXLGE package)

# The parts: the program with its manual page; the tarball's README with
# LICENSE and NEWS.md as they stand, which a plain install takes too; the
# Debian package's README, copyright and changelog, with the lintian
# override that only the static package needs; and the RPM's README and
# news, with the licence where Fedora and openSUSE keep licences.
install(TARGETS krestix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${KRESTIX_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${KRESTIX_TARBALL_README} LICENSE NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT notices)
install(FILES ${KRESTIX_DEB_README} packaging/debian/copyright ${KRESTIX_DEBIAN_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/deb/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME krestix COMPONENT static-debian EXCLUDE_FROM_ALL)
install(FILES ${KRESTIX_RPM_README} NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT rpm EXCLUDE_FROM_ALL)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/krestix COMPONENT rpm EXCLUDE_FROM_ALL)

# Packages: packaging/make-packages makes the tarball, the Debian package, the
# RPM and the zip from these install rules, reproducibly (scripts/release runs
# it), and the source release that distributions build with
# KRESTIX_DISTRIBUTION_BUILD (packaging/debian, packaging/rpm/krestix.spec.in).
# The Debian package's control file is made here, but for the size, which the
# package's files give. The release's binary is static, since the dynamic
# loader would add a third of a millisecond to each start, which takes a run
# on a small league past its benchmark's target (packaging/deb/lintian-overrides
# and doc/release.md say more): it depends on no shared library, so the
# package has no Depends, and it carries an override for lintian's tag on
# static binaries.
include(${PROJECT_SOURCE_DIR}/packaging/target.cmake)
