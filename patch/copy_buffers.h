// The core's two working buffers, in blocks of the size the platform asks for
// (KRESTIX_COPY_BLOCK_SIZE, set by its platform.cmake). The streams use them
// in place of buffers of their own, so every byte is read once and written once.
#pragma once

#include <cstddef>

#ifndef KRESTIX_COPY_BLOCK_SIZE
#error "the platform's platform.cmake sets KRESTIX_COPY_BLOCK_SIZE"
#endif

inline constexpr std::size_t COPY_BLOCK_SIZE = KRESTIX_COPY_BLOCK_SIZE;

// A copy moves its file, the league or the backup, through the first, and a
// read of the league's bytes goes there too; a comparison of two files reads
// the second of them into the other.
extern char copy_block[COPY_BLOCK_SIZE];
extern char comparison_block[COPY_BLOCK_SIZE];
