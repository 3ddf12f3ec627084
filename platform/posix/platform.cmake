# POSIX systems need nothing beyond the platform's sources and main.cpp.
