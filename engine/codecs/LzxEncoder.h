// LZX encoder for cabinet folders: the data of one folder is one LZX stream, cut into frames
// of 32 KB of input. Each frame becomes one verbatim or aligned-offset block whose trees
// are sent as differences from the previous block's, and its output ends on a 16-bit
// boundary so that it travels in a data block of its own. Matches come from hash chains over
// the whole window with lazy evaluation, the three repeated offsets tried at every position,
// and costs taken from the previous block's codes. No Intel call translation is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Input bytes of every frame but a stream's last.
inline constexpr std::size_t kLzxFrameSize = 32768;

class TLzxEncoder {
 public:
  // WindowBits 15..21 (clamped); the window is 2^WindowBits bytes.
  explicit TLzxEncoder(int WindowBits);
  ~TLzxEncoder();
  TLzxEncoder(const TLzxEncoder&) = delete;
  TLzxEncoder& operator=(const TLzxEncoder&) = delete;

  int WindowBits() const;
  // Encodes the stream's next frame of Size bytes (1..kLzxFrameSize; only the last frame may
  // be shorter) and appends its compressed bytes to Out.
  void EncodeFrame(const uint8_t* Data, std::size_t Size, std::vector<uint8_t>& Out);
  // Starts a new stream (a new folder): history, repeated offsets and previous trees cleared.
  void Reset();

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};
