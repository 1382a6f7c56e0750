#include "engine/codecs/CodecState.h"

uint32_t Crc16Val = 0;
uint32_t Crc32Val = 0;
bool gDeflate64Mode = false;
