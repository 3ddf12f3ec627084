# Cross-compiles krestix for 32-bit ARM Linux (Debian's armhf, ARMv7 with
# hardware floating point: a Raspberry Pi 2 or later) with Debian's cross
# compiler. The C library's off_t and time_t are 32 bits wide there unless
# asked otherwise: without _FILE_OFFSET_BITS=64 a league past 2 GiB cannot be
# read to its end, and without _TIME_BITS=64 fstat refuses one dated after
# January 2038 with EOVERFLOW. Both go to every source, the tests' and
# GoogleTest's included, so that all of them agree on the types.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_STRIP arm-linux-gnueabihf-strip)
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
