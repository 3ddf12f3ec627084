# Builds krestix as a real-mode DOS .COM for a 386 or later with the host's own
# g++ and ld: 16-bit code (-m16), no C or C++ library but the small one in
# platform/dos/, and one flat image laid out from offset 100h by
# platform/dos/com.ld. Nothing here is downloaded or packaged for DOS.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KRESTIX_DOS_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/dos)
# -march=i386 keeps out the instructions that a 386 lacks; arguments passed in
# registers, a stack aligned to 4 bytes, no frame pointer, arguments on the
# stack taken off by the function called (-mrtd: every function of the image
# is compiled here, and none calls code from elsewhere) and no value kept in a
# register that a call clobbers keep the image small; the loop patterns are
# kept as loops, since memcpy and memset are themselves written as loops; data
# is aligned as the ABI asks, not to the 32 bytes that only vector code wants,
# which keeps the image and the BSS small. The program is optimized whole at
# the link (-flto, in one partition), which inlines and drops across the
# sources: 2.5 KiB less of image; the libraries are archived with g++'s
# plugin (gcc-ar) so that the link sees their code.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables \
-fno-stack-protector -fcf-protection=none -fno-threadsafe-statics -fno-tree-loop-distribute-patterns \
-mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer -mrtd -fno-caller-saves -fno-gnu-unique \
-malign-data=abi -ffunction-sections -fdata-sections -nostdinc++ \
-I${KRESTIX_DOS_DIR}/include")
# Set over any archiver that a build folder configured before kept.
find_program(KRESTIX_GCC_AR gcc-ar REQUIRED)
find_program(KRESTIX_GCC_RANLIB gcc-ranlib REQUIRED)
set(CMAKE_AR ${KRESTIX_GCC_AR})
set(CMAKE_RANLIB ${KRESTIX_GCC_RANLIB})
# The smallest code that g++ makes, for the MinSizeRel build of the preset.
# -flto goes with the build type's flags, which CMake's identification of the
# compiler does not use: it reads the compiler's facts as strings from an
# object, and in a link-time object they stand among strings of the build
# folder's path, whose number varies with the path.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG -flto -flto-partition=one" CACHE STRING "Flags of the MinSizeRel build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments \
-Wl,-T,${KRESTIX_DOS_DIR}/com.ld")
# Each program is linked as an ELF file beside it and made a flat image by
# objcopy.
find_program(KRESTIX_OBJCOPY objcopy REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET>.elf <LINK_LIBRARIES> \
&& ${KRESTIX_OBJCOPY} -O binary <TARGET>.elf <TARGET>")
