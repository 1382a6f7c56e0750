// The process-wide state that the codecs and the components share, in one place: the CRC
// registers of the entry in progress and the inflaters' Deflate64 switch. One run at a time
// per process. (The cipher state lives with the ciphers: the key sets of the traditional
// cipher in crypt/Crypt, the AES entry context in crypt/AES; the PPMd model memory with its
// codec.)
#pragma once

#include <cstdint>

// Neither register is inverted here; the run drivers start and finish them.
extern uint32_t Crc16Val;
extern uint32_t Crc32Val;

// The inflaters decode Deflate64 (64 KB window, zip method 9) while this is set. Per thread:
// extraction workers inflate other entries beside the run's own thread.
extern thread_local bool gDeflate64Mode;

// Sets the Deflate64 switch for the life of the object and puts the previous value back
// however the scope ends, so an exception never leaves Deflate64 on.
class TDeflate64Scope {
 public:
  explicit TDeflate64Scope(bool On) : FSaved(gDeflate64Mode) { gDeflate64Mode = On; }
  ~TDeflate64Scope() { gDeflate64Mode = FSaved; }
  TDeflate64Scope(const TDeflate64Scope&) = delete;
  TDeflate64Scope& operator=(const TDeflate64Scope&) = delete;

 private:
  bool FSaved;
};
