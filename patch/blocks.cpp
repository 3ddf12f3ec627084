/*
 * Defines, once for the whole program, the static storage behind both blocks.
 */
#include "patch/blocks.h"

char league_block[COPY_BLOCK_SIZE];
char backup_block[COPY_BLOCK_SIZE];
