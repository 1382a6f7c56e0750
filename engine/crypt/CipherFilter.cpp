/*
 * Routes each buffer to AES or the traditional zip cipher by its method byte. A filter captures
 * just that byte and the direction; the keys are shared state elsewhere, so they must be set up
 * before its first call.
 */
#include "engine/crypt/CipherFilter.h"

#include "engine/base/Consts.h"
#include "engine/crypt/AES.h"
#include "engine/crypt/Crypt.h"

void FilterCryptBuffer(uint8_t Method, uint8_t* Buffer, int32_t Count, bool Encrypt) {
  if (Count <= 0) return;
  if (Method <= emAes2_256) {
    if (Encrypt) AesEncryptBlock(Buffer, Count);
    else AesDecryptBlock(Buffer, Count);
  } else if (Method == emZip_V2) {
    if (Encrypt) EncryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
    else DecryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
  }
}

TCipherFilter CipherFilterFor(uint8_t Method, bool Encrypt) {
  if (Method > emZip_V2) return {};
  return [Method, Encrypt](uint8_t* Buffer, int32_t Count) { FilterCryptBuffer(Method, Buffer, Count, Encrypt); };
}
