// What the LHA and BH units share around the LZH coders: the read and write routines that
// bind a coder to an extractor's entry or a writer's source, and how names of these DOS-era
// formats become the engine's UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/codecs/LzhDecode.h"

class TCompressClass;
class TDecompressClass;
class TStream;
struct TUnBaseOutput;
template <class TRecord>
class TCompressHeaderObj;
struct TCompressFileInfo;

// A stored name as this host spells it: UTF-8 as it is when the bytes are valid UTF-8 and
// the writer was not a DOS system, CP437 otherwise.
std::string DosEraNameToUtf8(const std::string& Stored, bool DosHost);

// True when every byte of Text is below 0x80.
bool IsPlainAscii(const std::string& Text);

// Whether a writer's delete switch selects a stored name: a mask matches the whole name, or a
// mask without a folder its last part.
bool StoredNameMatches(const std::string& Name, const std::vector<std::string>& Masks);

// The coder's routines for one entry of an extractor: packed bytes from In through the
// extractor's block reader (deciphered when Decrypt), at most PackedSize of them; decoded
// bytes to Out through its output step with CRC kind CrcKind, counted into Written, with
// progress against UnpackedSize; the extractor's cancel flag.
TLzhIO ExtractorLzhIO(TDecompressClass& X, TStream& In, TUnBaseOutput& Out, int CrcKind, bool Decrypt,
                      int64_t UnpackedSize, int64_t& Written);

// After an update: OnRead for each entry the run added (its offset and its number among the
// entries of the new archive); nothing after a delete or without a handler.
void ReportAddedEntries(TCompressClass& W, TCompressHeaderObj<TCompressFileInfo>& HeaderList);
