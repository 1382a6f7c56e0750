/*
 * Turns stored entry names into UTF-8, matches them against delete masks, and binds the LZH coders
 * to an extractor through callbacks. The name conversion tests for plain ASCII first, then for
 * strict UTF-8, and only then converts from the OEM code page. The coder callbacks share the
 * extractor's remaining-byte count and the caller's written count.
 */
#include "engine/formats/lha/LzhEntry.h"

#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"
#include "platform/codepage.h"

namespace {

bool IsValidUtf8(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size()) {
    const auto c = static_cast<unsigned char>(S[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is refused here, so the loop below never reads
    // past it.
    if (i + static_cast<std::size_t>(extra) >= S.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(S[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and values past 0x10FFFF fail: C0 AF decodes to 0x2F, below the
    // least 0x80 for two bytes.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

bool IsPlainAscii(const std::string& Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool StoredNameMatches(const std::string& Name, const std::vector<std::string>& Masks) {
  const std::string last = GetFileName(Name);
  for (const std::string& raw : Masks) {
    const std::string m = BackslashToSlash(raw);
    if (m.empty()) continue;
    if (MaskMatchesOrNone(Name, m)) return true;
    if (m.find('/') == std::string::npos && !last.empty() && MaskMatchesOrNone(last, m)) return true;
  }
  return false;
}

std::string DosEraNameToUtf8(const std::string& Stored, bool DosHost) {
  // For a DOS host the UTF-8 test is skipped, because code page bytes such as C3 A9 can also form
  // valid UTF-8.
  if (IsPlainAscii(Stored) || (!DosHost && IsValidUtf8(Stored))) return Stored;
  std::string utf8;
  // CP437 maps every byte; only a missing converter fails.
  return qp::platform::OemToUtf8(Stored, utf8) ? utf8 : Stored;
}

// The callbacks hold references, so X, In, Out and Written must outlive the returned TLzhIO.
// Written is only added to; the caller sets its start value.
TLzhIO ExtractorLzhIO(TDecompressClass& X, TStream& In, TUnBaseOutput& Out, int CrcKind, bool Decrypt,
                      int64_t UnpackedSize, int64_t& Written) {
  TLzhIO io;
  io.Read = [&X, &In, Decrypt](uint8_t* Buffer, int32_t Count) {
    return X.ReadDecryptBlock(In, Buffer, Count, Decrypt, 0);
  };
  io.Write = [&X, &Out, CrcKind, UnpackedSize, &Written](const uint8_t* Buffer, int32_t Count) {
    const int32_t w = X.WriteOutputBlock(Out, Buffer, true, Count, CrcKind);
    if (w > 0) {
      Written += w;
      X.SetBytesRemaining(X.BytesRemaining() - w);
    }
    X.DoProgress(X.RunTotal(), UnpackedSize, Written);
    // A short or failed write returns false, after the bytes that did go out were counted.
    return w == Count;
  };
  io.Cancel = X.CancelPtr();
  return io;
}

void ReportAddedEntries(TCompressClass& W, TCompressHeaderList& HeaderList) {
  if (W.Switch() == swDelete || !W.OnRead) return;
  int number = 0;
  for (int i = 0; i < HeaderList.Count(); ++i) {
    const TCompressFileInfo* rec = HeaderList.GetItem(i);
    if (rec->Action == caDrop) continue;
    // Kept entries advance the number too: after one kept and one dropped entry, an added one is
    // number 2.
    ++number;
    if (rec->Action == caCompress) W.OnRead(&W, rec->LocalOffset, number);
  }
}
