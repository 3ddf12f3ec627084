// The core's two working buffers, in blocks of the size the platform asks for
// (KRESTIX_COPY_BLOCK_SIZE, set by its platform.cmake). The streams use them
// in place of buffers of their own, so every byte is read once and written once.
#pragma once

#include <cstddef>

#ifndef KRESTIX_COPY_BLOCK_SIZE
#error "the platform's platform.cmake sets KRESTIX_COPY_BLOCK_SIZE"
#endif

inline constexpr std::size_t COPY_BLOCK_SIZE = KRESTIX_COPY_BLOCK_SIZE;

// The copy moves the league through the first; a comparison of the league
// with its backup reads the backup into the second.
extern char league_block[COPY_BLOCK_SIZE];
extern char backup_block[COPY_BLOCK_SIZE];
