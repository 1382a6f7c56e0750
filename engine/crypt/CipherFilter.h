// What enciphers or deciphers entry data on its way between a coder and the archive. The
// coders' streams are given one and call it on each buffer; they know nothing of the cipher
// behind it, and their codec record carries no cipher state.
#pragma once

#include <cstdint>
#include <functional>

using TCipherFilter = std::function<void(uint8_t* Buffer, int32_t Count)>;

// Enciphers or deciphers a buffer in place by the encryption method byte: 0-5 the AES entry
// in progress, 6 the traditional zip cipher's data keys, anything else nothing.
void FilterCryptBuffer(uint8_t Method, uint8_t* Buffer, int32_t Count, bool Encrypt);

// The filter of an encryption method, as FilterCryptBuffer applies it; empty for a method
// that enciphers nothing.
TCipherFilter CipherFilterFor(uint8_t Method, bool Encrypt);
