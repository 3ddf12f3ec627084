/*
 * Defines both shared blocks once; judge_file_format, for one, overwrites copy_block.
 */
#include "patch/copy_buffers.h"

char copy_block[COPY_BLOCK_SIZE];
char comparison_block[COPY_BLOCK_SIZE];
