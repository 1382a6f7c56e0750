/*
 * Defines the codecs' shared CRC registers and per-thread Deflate64 switch, initially zero.
 */
#include "engine/codecs/CodecState.h"

uint32_t Crc16Val = 0;
uint32_t Crc32Val = 0;
thread_local bool gDeflate64Mode = false;
