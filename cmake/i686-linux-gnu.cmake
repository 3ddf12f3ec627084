# Builds krestix for 32-bit x86 Linux (Debian's i386) with Debian's cross
# compiler (g++-i686-linux-gnu), whose programs the x86-64 kernel runs as they
# are: no emulator is needed. Debian's multilib g++ (-m32) would do as well,
# but it cannot be installed beside the ARM cross compilers. CMakeLists.txt
# gives every 32-bit build 64-bit file positions and times.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_STRIP i686-linux-gnu-strip)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
