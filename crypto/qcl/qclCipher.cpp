/*
 * Runs a block cipher in nine chaining modes over memory buffers and streams. A derived class
 * supplies ScheduleKey and the raw block functions; the base owns one allocation with IV,
 * feedback, scratch block and key schedule, and tracks the phase of a message in FState. InitKey
 * must come first; EncryptData or DecryptData may then be called repeatedly, with the chain
 * carried between calls in FFeedback, FScratch and FBufferPos. Complete ends a message and puts
 * the IV back, so that another can start under the same key.
 */
#include "crypto/qcl/qclCipher.h"

#include <algorithm>
#include <cstring>

namespace qcl {

QCL_DEFINE_ABSTRACT_CLASS(TQCLCipher, TQCLObject)

namespace {

constexpr size_t kBatchBytes = 4096;

// Dest := A xor B over one cipher block (8 or 16 bytes in practice).
inline void XorBlock(const uint8_t* A, const uint8_t* B, uint8_t* Dest, ptrdiff_t Size) {
  // Both words are loaded before the store, so Dest may be A itself, as in-place CBC needs. The
  // memcpy loads put no alignment demand on the pointers.
  ptrdiff_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, A + i, 8);
    std::memcpy(&y, B + i, 8);
    x ^= y;
    std::memcpy(Dest + i, &x, 8);
  }
  for (; i < Size; ++i) Dest[i] = A[i] ^ B[i];
}

}  // namespace

int32_t CipherStreamChunkSize = 8192;

// The table is indexed by the enum value, so it must keep the order of TCipherMode.
const char* CipherModeName(TCipherMode Mode) {
  static const char* const kNames[] = {"cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8",
                                       "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"};
  return Mode <= cmECBx ? kNames[Mode] : "";
}

TQCLCipher::TQCLCipher(const TCipherTraits& T)
    : FBufferSize(T.BufferBytes),
      FUserSize(T.ScheduleBytes),
      FKeepSchedule(T.KeepSchedule),
      FBlockBytes(T.BlockBytes),
      FKeyBytes(T.KeyBytes) {
  // One block holds everything, so a single wipe covers it. With 16 buffer bytes, 32 schedule
  // bytes and KeepSchedule set it has 3 * 16 + 32 + 32 = 112 bytes: IV at 0, feedback at 16,
  // scratch at 32, schedule at 48, saved schedule at 80.
  FDataSize = 3 * FBufferSize + FUserSize + (FKeepSchedule ? FUserSize : 0);
  FData.reset(new uint8_t[static_cast<size_t>(FDataSize)]());
  uint8_t* p = FData.get();
  FIV = p;
  FFeedback = p + FBufferSize;
  FScratch = p + 2 * FBufferSize;
  FSchedule = p + 3 * FBufferSize;
  FSavedSchedule = FKeepSchedule ? FSchedule + FUserSize : nullptr;
  TQCLCipher::WipeKey();
}

TQCLCipher::~TQCLCipher() {
  // The derived part is already destroyed here, so a class with key data outside this block must
  // wipe it in its own destructor.
  TQCLCipher::WipeKey();
  FData.reset();
  FScratch = FIV = FFeedback = FSchedule = FSavedSchedule = nullptr;
}

void TQCLCipher::WipeKey() {
  FState = cpNew;
  OverwriteBuffer(FData.get(), FDataSize);
}

std::unique_ptr<TQCLCipher> TQCLCipher::New(TQCLClass Cipher) {
  if (!Cipher || !Cipher->InheritsFrom(TQCLCipher::Class()))
    RaiseQCL("%s is not a cipher class", Cipher ? Cipher->Name : "nil");
  return std::unique_ptr<TQCLCipher>(static_cast<TQCLCipher*>(Cipher->Create()));
}

TCipherTraits TQCLCipher::TraitsOf(TQCLClass Cipher) { return New(Cipher)->Traits(); }

bool TQCLCipher::CodeCBCBlocks(const uint8_t*, uint8_t*, ptrdiff_t, uint8_t*, bool) { return false; }

void TQCLCipher::RequireState(std::initializer_list<TCipherPhase> Allowed) const {
  if (std::find(Allowed.begin(), Allowed.end(), FState) != Allowed.end()) return;
  if (FState == cpPadded) RaiseQCL("Cipher has already been padded, cannot process message");
  RaiseQCL("Cipher is not in valid state for this action");
}

void TQCLCipher::InitKey(const void* Key, ptrdiff_t Size, const void* IV, ptrdiff_t IVSize,
                         uint8_t IVFiller) {
  // Wiping first means that a size error below leaves the cipher in cpNew with the former key
  // gone. An IV may be shorter than the buffer: 4 bytes in a 16-byte buffer are followed by 12
  // bytes of IVFiller.
  WipeKey();
  if (Size > FKeyBytes) RaiseQCL("Keymaterial is too large for use (Security Issue)");
  if (IVSize > FBufferSize) RaiseQCL("Initvector is too large for use (Security Issue)");
  ScheduleKey(Key, std::max<ptrdiff_t>(Size, 0));
  // Saved before any block is coded, for ciphers whose schedule changes while they work.
  if (FKeepSchedule) std::memcpy(FSavedSchedule, FSchedule, static_cast<size_t>(FUserSize));
  std::memset(FIV, IVFiller, static_cast<size_t>(FBufferSize));
  // With no IV given, the filler block enciphered under the key becomes the IV. That call may have
  // altered a kept schedule, so it is restored before the first message.
  if (IVSize <= 0) {
    EB(FIV, FIV);
    if (FKeepSchedule) std::memcpy(FSchedule, FSavedSchedule, static_cast<size_t>(FUserSize));
  } else {
    std::memcpy(FIV, IV, static_cast<size_t>(IVSize));
  }
  std::memcpy(FFeedback, FIV, static_cast<size_t>(FBufferSize));
  FBufferPos = 0;
  FState = cpKeyed;
}

void TQCLCipher::Init(std::string_view Key, std::string_view IV, uint8_t IVFiller) {
  InitKey(Key.data(), static_cast<ptrdiff_t>(Key.size()), IV.data(),
          static_cast<ptrdiff_t>(IV.size()), IVFiller);
}

void TQCLCipher::Complete() {
  // Without a key there is no message to end; moving to cpDone here would let a cipher that was
  // never keyed (or was wiped) "encrypt" with an empty schedule.
  if (FState == cpDone || FState == cpNew) return;
  // The last feedback value must be enciphered into the scratch block before the feedback is reset
  // to the IV. The position returns to 0, or the next message would take leftover scratch bytes as
  // key stream.
  FState = cpDone;
  FBufferPos = 0;
  EB(FFeedback, FScratch);
  std::memcpy(FFeedback, FIV, static_cast<size_t>(FBufferSize));
  if (FKeepSchedule) std::memcpy(FSchedule, FSavedSchedule, static_cast<size_t>(FUserSize));
}

void TQCLCipher::SetMode(TCipherMode Value) {
  // A running chain cannot continue in another mode, so it is ended first. Setting the same mode
  // again leaves the message running.
  if (Value != FMode && (FState == cpEncoding || FState == cpDecoding || FState == cpPadded))
    Complete();
  FMode = Value;
}

void TQCLCipher::EncryptData(const void* Source, void* Dest, ptrdiff_t Size) {
  // Going from decoding to encoding needs Complete in between, as both share the feedback
  // register. A Size of zero or less codes nothing but still sets cpEncoding.
  RequireState({cpKeyed, cpEncoding, cpDone});
  Encrypt(static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest), std::max<ptrdiff_t>(Size, 0));
}

void TQCLCipher::DecryptData(const void* Source, void* Dest, ptrdiff_t Size) {
  RequireState({cpKeyed, cpDecoding, cpDone});
  Decrypt(static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest), std::max<ptrdiff_t>(Size, 0));
}

// ---- modes -------------------------------------------------------------------------------------

void TQCLCipher::ShiftFeedback() {
  // The last byte keeps its old value: 1 2 3 4 becomes 2 3 4 4. The CFB8 code overwrites it, while
  // the CFS8 code XORs into it and depends on that leftover.
  std::memmove(FFeedback, FFeedback + 1, static_cast<size_t>(FBufferSize - 1));
}

void TQCLCipher::EncodeCFB8(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  for (ptrdiff_t i = 0; i < Size; ++i) {
    EB(FFeedback, FScratch);
    const uint8_t c = S[i] ^ FScratch[0];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] = c;
    D[i] = c;
  }
}

void TQCLCipher::DecodeCFB8(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  for (ptrdiff_t i = 0; i < Size; ++i) {
    // Decoding also runs the cipher forward, to get the same key stream byte. The cipher byte is
    // read before D[i] is written, so in-place decoding works.
    EB(FFeedback, FScratch);
    const uint8_t c = S[i];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] = c;
    D[i] = c ^ FScratch[0];
  }
}

void TQCLCipher::EncodeCFS8(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  for (ptrdiff_t i = 0; i < Size; ++i) {
    EB(FFeedback, FScratch);
    const uint8_t c = S[i] ^ FScratch[0];
    ShiftFeedback();
    // The last register byte thus accumulates the cipher bytes by XOR, where CFB8 holds only the
    // newest one there.
    FFeedback[FBufferSize - 1] ^= c;
    D[i] = c;
  }
}

void TQCLCipher::DecodeCFS8(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  for (ptrdiff_t i = 0; i < Size; ++i) {
    EB(FFeedback, FScratch);
    const uint8_t c = S[i];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] ^= c;
    D[i] = c ^ FScratch[0];
  }
}

void TQCLCipher::ECB(const uint8_t* S, uint8_t* D, ptrdiff_t Size, bool Encode) {
  const ptrdiff_t B = FBufferSize;
  if (FBlockBytes == 1) {
    if (Size > 0) {
      if (Encode) EncipherBlocks(S, D, Size);
      else DecipherBlocks(S, D, Size);
    }
    return;
  }
  // Whole buffers go first, then a rest that is still a multiple of the block. With a 16-byte
  // buffer and 8-byte blocks, 40 bytes split into 32 and 8.
  const ptrdiff_t whole = Size / B * B;
  if (whole > 0) {
    if (Encode) EncipherBlocks(S, D, whole);
    else DecipherBlocks(S, D, whole);
  }
  const ptrdiff_t rest = Size - whole;
  if (rest == 0) return;
  if (rest % FBlockBytes == 0) {
    if (Encode) EncipherBlocks(S + whole, D + whole, rest);
    else DecipherBlocks(S + whole, D + whole, rest);
    return;
  }
  // The whole buffers are already in D at this point. The padded state refuses more data until the
  // message is ended or a new key is set.
  FState = cpPadded;
  RaiseQCL("Message length for %s must be a multiple of %d bytes", CipherModeName(cmECBx), FBlockBytes);
}

void TQCLCipher::Encrypt(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  const int B = FBufferSize;
  FState = cpEncoding;
  switch (FMode) {
    case cmCTSx: {
      ptrdiff_t i = 0;
      for (; i + B <= Size; i += B) {
        CombineXor(S + i, FFeedback, static_cast<size_t>(B), D + i);
        EB(D + i, D + i);
        // Unlike in CBC, the register becomes its old value XOR the cipher block, so it must be
        // used for the input before this update.
        CombineXor(D + i, FFeedback, static_cast<size_t>(B), FFeedback);
      }
      // A short tail is coded byte by byte, so the length does not grow: 20 bytes with a 16-byte
      // buffer are one block and 4 bytes. After that cpPadded refuses further data for this
      // message.
      if (i < Size) {
        EncodeCFS8(S + i, D + i, Size - i);
        FState = cpPadded;
      }
      break;
    }
    case cmCBCx: {
      ptrdiff_t i = 0;
      const ptrdiff_t whole = Size / B * B;
      if (whole > 0 && CodeCBCBlocks(S, D, whole, FFeedback, true)) i = whole;
      // F points at the previous cipher block in D, which saves a copy per block. The copy after
      // the loop is needed for the tail and the next call; if CodeCBCBlocks did the run, the
      // register is already current.
      const uint8_t* F = FFeedback;
      for (; i + B <= Size; i += B) {
        XorBlock(S + i, F, D + i, B);
        EB(D + i, D + i);
        F = D + i;
      }
      if (F != FFeedback) std::memcpy(FFeedback, F, static_cast<size_t>(B));
      if (i < Size) {
        EncodeCFB8(S + i, D + i, Size - i);
        FState = cpPadded;
      }
      break;
    }
    case cmCFB8:
      EncodeCFB8(S, D, Size);
      break;
    case cmCFBx:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        // Position and scratch block survive between calls, so 10 bytes followed by 6 share one
        // 16-byte key stream block, just as 16 at once would.
        if (FBufferPos == 0) EB(FFeedback, FScratch);
        const uint8_t c = S[i] ^ FScratch[FBufferPos];
        FFeedback[FBufferPos] = c;
        D[i] = c;
        if (++FBufferPos == B) FBufferPos = 0;
      }
      break;
    case cmOFB8:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        EB(FFeedback, FScratch);
        ShiftFeedback();
        FFeedback[B - 1] = FScratch[0];
        D[i] = S[i] ^ FScratch[0];
      }
      break;
    case cmOFBx:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        // Here the register is itself the key stream block, enciphered in place once per buffer.
        if (FBufferPos == 0) EB(FFeedback, FFeedback);
        D[i] = S[i] ^ FFeedback[FBufferPos];
        if (++FBufferPos == B) FBufferPos = 0;
      }
      break;
    case cmCFS8:
      EncodeCFS8(S, D, Size);
      break;
    case cmCFSx:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        if (FBufferPos == 0) EB(FFeedback, FScratch);
        const uint8_t c = S[i] ^ FScratch[FBufferPos];
        FFeedback[FBufferPos] ^= c;
        D[i] = c;
        if (++FBufferPos == B) FBufferPos = 0;
      }
      break;
    case cmECBx:
      ECB(S, D, Size, true);
      break;
  }
}

void TQCLCipher::Decrypt(const uint8_t* S, uint8_t* D, ptrdiff_t Size) {
  const int B = FBufferSize;
  FState = cpDecoding;
  switch (FMode) {
    case cmCTSx: {
      ptrdiff_t i = 0;
      for (; i + B <= Size; i += B) {
        // The cipher block is kept in the scratch block, so in-place decoding works.
        std::memcpy(FScratch, S + i, static_cast<size_t>(B));
        DB(FScratch, D + i);
        CombineXor(D + i, FFeedback, static_cast<size_t>(B), D + i);
        CombineXor(FScratch, FFeedback, static_cast<size_t>(B), FFeedback);
      }
      if (i < Size) {
        DecodeCFS8(S + i, D + i, Size - i);
        FState = cpPadded;
      }
      break;
    }
    case cmCBCx: {
      // Blocks are deciphered in batches (the cipher can work on many independent blocks at
      // once); the cipher text of a batch is kept aside so that in-place decoding works.
      ptrdiff_t i = 0;
      const ptrdiff_t whole = Size / B * B;
      if (whole > 0 && CodeCBCBlocks(S, D, whole, FFeedback, false)) i = whole;
      alignas(16) uint8_t saved[kBatchBytes];
      // Rounded down to whole buffers. With 16-byte buffers, 10000 bytes are done as 4096, 4096
      // and 1808.
      const ptrdiff_t batch = ptrdiff_t(kBatchBytes) / B * B;
      while (i + B <= Size) {
        const ptrdiff_t n = std::min<ptrdiff_t>(batch, (Size - i) / B * B);
        std::memcpy(saved, S + i, static_cast<size_t>(n));
        DecipherBlocks(saved, D + i, n);
        // The first block of a batch chains to the register; the others chain to their predecessor
        // in saved, because D already holds deciphered data.
        XorBlock(D + i, FFeedback, D + i, B);
        for (ptrdiff_t k = B; k < n; k += B) XorBlock(D + i + k, saved + k - B, D + i + k, B);
        std::memcpy(FFeedback, saved + n - B, static_cast<size_t>(B));
        i += n;
      }
      if (i < Size) {
        DecodeCFB8(S + i, D + i, Size - i);
        FState = cpPadded;
      }
      break;
    }
    case cmCFB8:
      DecodeCFB8(S, D, Size);
      break;
    case cmCFBx:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        if (FBufferPos == 0) EB(FFeedback, FScratch);
        const uint8_t c = S[i];
        FFeedback[FBufferPos] = c;
        D[i] = c ^ FScratch[FBufferPos];
        if (++FBufferPos == B) FBufferPos = 0;
      }
      break;
    case cmOFB8:
    case cmOFBx: {
      // Output feedback is its own inverse; the state stays a decoding one.
      Encrypt(S, D, Size);
      // Encrypt has set cpEncoding, and with that the next DecryptData call would be refused.
      FState = cpDecoding;
      break;
    }
    case cmCFS8:
      DecodeCFS8(S, D, Size);
      break;
    case cmCFSx:
      for (ptrdiff_t i = 0; i < Size; ++i) {
        if (FBufferPos == 0) EB(FFeedback, FScratch);
        const uint8_t c = S[i];
        FFeedback[FBufferPos] ^= c;
        D[i] = c ^ FScratch[FBufferPos];
        if (++FBufferPos == B) FBufferPos = 0;
      }
      break;
    case cmECBx:
      ECB(S, D, Size, false);
      break;
  }
}

// ---- streams -----------------------------------------------------------------------------------

void TQCLCipher::CodeStream(std::istream& Source, std::ostream& Dest, int64_t DataSize,
                            int Alignment, bool Encode, ICipherProgress* Progress) {
  int64_t pos = static_cast<int64_t>(Source.tellg());
  if (pos < 0) pos = 0;
  if (DataSize < 0) {
    Source.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(Source.tellg());
    Source.seekg(pos, std::ios::beg);
    DataSize = std::max<int64_t>(size - pos, 0);
  }
  const int64_t Min = pos, Max = pos + DataSize;
  if (DataSize == 0) return;
  if (CipherStreamChunkSize < 1) CipherStreamChunkSize = 8192;
  int64_t chunk = CipherStreamChunkSize;
  // Rounding up keeps a chunk from ending inside a block, which would pad the message early or
  // raise in ECB. A chunk of 100 with 16-byte blocks becomes 112.
  if (Alignment > 1 && chunk % Alignment) chunk += Alignment - chunk % Alignment;
  std::string buffer(static_cast<size_t>(std::min(chunk, DataSize)), '\0');
  try {
    while (DataSize > 0) {
      if (Progress) Progress->Progress(Min, Max, pos);
      const int64_t n = std::min(chunk, DataSize);
      Source.read(buffer.data(), static_cast<std::streamsize>(n));
      // A short read is an error even at the end of the source. Chunks written earlier stay in
      // Dest.
      if (Source.gcount() != n) throw std::runtime_error("Stream read error");
      if (Encode) EncryptData(buffer.data(), buffer.data(), static_cast<ptrdiff_t>(n));
      else DecryptData(buffer.data(), buffer.data(), static_cast<ptrdiff_t>(n));
      Dest.write(buffer.data(), static_cast<std::streamsize>(n));
      if (!Dest) throw std::runtime_error("Stream write error");
      DataSize -= n;
      pos += n;
    }
  } catch (...) {
    // The buffer may hold plain text, so it is wiped on failure too, also when Progress raises.
    // The report at Max is made here as well and does not prove success.
    OverwriteString(buffer);
    if (Progress) Progress->Progress(Min, Max, Max);
    throw;
  }
  OverwriteString(buffer);
  if (Progress) Progress->Progress(Min, Max, Max);
}

void TQCLCipher::EncipherStream(std::istream& Source, std::ostream& Dest, int64_t DataSize,
                                ICipherProgress* Progress) {
  // Complete is not called, so the message stays open and the caller has to end it before starting
  // another.
  CodeStream(Source, Dest, DataSize, FBlockBytes, true, Progress);
}

void TQCLCipher::DecipherStream(std::istream& Source, std::ostream& Dest, int64_t DataSize,
                                ICipherProgress* Progress) {
  CodeStream(Source, Dest, DataSize, FBlockBytes, false, Progress);
}

// ---- class-level helpers -----------------------------------------------------------------------

TQCLClass CipherClassOrDefault(TQCLClass Class) {
  if (Class) return Class;
  if (!DefaultCipherSlot) RaiseQCL("No default cipher has been registered");
  return DefaultCipherSlot;
}

void MakeDefaultCipherClass(TQCLClass Class) {
  // A null class only clears the default; CipherClassOrDefault then raises when given null.
  if (Class) AddToClassRegistry(Class);
  DefaultCipherSlot = Class;
}

TQCLClass CipherClassByIdentity(uint32_t Identity) {
  return FindClassByIdentity(Identity, TQCLCipher::Class());
}

}  // namespace qcl
