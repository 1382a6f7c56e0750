// Filtering streams: chunk-size independence, the true byte counts at the end of the data,
// source repositioning, progress per 64 KB buffer, cancel, seeks and the CRC copies.
#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "engine/codecs/StreamsFilter.h"

using namespace codectest;

namespace {

void Fill(TMemoryStream32& m, const Bytes& b) {
  m.Clear();
  if (!b.empty()) m.Write(b.data(), static_cast<int32_t>(b.size()));
  m.SetPosition(0);
}

Bytes Contents(TMemoryStream32& m) {
  const uint8_t* p = static_cast<const uint8_t*>(m.Memory());
  return Bytes(p, p + m.Size());
}

// Reads the whole decompressed stream in reads of `chunk` bytes.
Bytes ReadAll(TDecompressStream& d, size_t chunk, int& lastResult) {
  Bytes out, buf(chunk);
  for (;;) {
    int32_t n = d.Read(buf.data(), static_cast<int32_t>(chunk));
    lastResult = n;
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace

TEST(DecompressStream, SameOutputWhateverTheChunkSizes) {
  Bytes data = MachineMix(700000);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t chunk : {size_t(1) << 20, size_t(65536), size_t(4096), size_t(7), size_t(1)}) {
    TMemoryStream32 src;
    Fill(src, comp);
    TDecompressStream d(&src, -15);
    int last = 0;
    Bytes out = ReadAll(d, chunk, last);
    EXPECT_EQ(last, 0) << chunk;  // the end of the data reads as 0 bytes
    EXPECT_TRUE(d.StreamEnded());
    EXPECT_TRUE(out == data) << chunk;
  }
}

// The end of the data ends the entry: a read asking for more than is left gets what is left,
// the next one 0, never a buffer's worth of stale bytes.
TEST(DecompressStream, ReadReturnsBytesActuallyProduced) {
  Bytes data = Repetitive(1000, 4);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  TMemoryStream32 src;
  Fill(src, comp);
  TDecompressStream d(&src, -15);
  Bytes buf(5000, 0xEE);
  EXPECT_EQ(d.Read(buf.data(), 5000), 1000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  EXPECT_EQ(d.Read(buf.data(), 5000), 0);
}

TEST(DecompressStream, SourceEndingEarlyGivesMinus5AndBadDataMinus3) {
  Bytes data = MachineMix(200000);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  TMemoryStream32 src;
  Fill(src, Bytes(comp.begin(), comp.begin() + comp.size() / 2));
  {
    TDecompressStream d(&src, -15);
    int last = 0;
    ReadAll(d, 65536, last);
    EXPECT_EQ(last, -5);
  }
  Fill(src, Bytes{0x07, 0x00, 0x00});  // block type 3
  TDecompressStream d(&src, -15);
  uint8_t b[16];
  EXPECT_EQ(d.Read(b, 16), -3);
}

// After freeing, the source stands right behind the last compressed byte consumed.
TEST(DecompressStream, DestroyRepositionsSource) {
  Bytes data = MachineMix(150000);
  Bytes comp = ZCompress(data, 9, Z_DEFAULT_STRATEGY);
  Bytes withTail = comp;
  for (char c : std::string("TRAILING BYTES")) withTail.push_back(static_cast<uint8_t>(c));
  TMemoryStream32 src;
  Fill(src, withTail);
  {
    TDecompressStream d(&src, -15);
    int last = 0;
    EXPECT_TRUE(ReadAll(d, 70000, last) == data);
  }
  EXPECT_EQ(src.Position(), static_cast<int64_t>(comp.size()));
}

// Progress fires once per refill of the 64 KB buffer; a cancel set from it stops the next read.
TEST(DecompressStream, ProgressPerBufferAndCancel) {
  Bytes data = RandomBytes(300000, 11);  // stored: the compressed size is about the input's
  Bytes comp = ZCompress(data, 0, Z_DEFAULT_STRATEGY);
  TMemoryStream32 src;
  Fill(src, comp);
  int calls = 0;
  {
    TDecompressStream d(&src, -15);
    d.ProgressEvent = [&](TObject*) { ++calls; };
    int last = 0;
    EXPECT_TRUE(ReadAll(d, 1 << 20, last) == data);
  }
  EXPECT_EQ(calls, static_cast<int>((comp.size() + 65535) / 65536));

  src.SetPosition(0);
  bool cancel = false;
  TDecompressStream d(&src, -15);
  d.FZRec.CancelFlag = &cancel;
  d.ProgressEvent = [&](TObject*) { cancel = true; };
  Bytes buf(1 << 20);
  int32_t first = d.Read(buf.data(), 1 << 20);
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 65536 + 1024);
  EXPECT_EQ(d.Read(buf.data(), 1 << 20), 0);
}

TEST(DecompressStream, SeeksRestartOrSkipForward) {
  Bytes data = MachineMix(100000);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  TMemoryStream32 src;
  Fill(src, comp);
  TDecompressStream d(&src, -15);
  uint8_t b[100];
  EXPECT_EQ(d.Seek(5000, soFromCurrent), 5000);
  ASSERT_EQ(d.Read(b, 100), 100);
  EXPECT_TRUE(std::equal(b, b + 100, data.begin() + 5000));
  EXPECT_EQ(d.Seek(20000, soFromBeginning), 20000);
  EXPECT_EQ(d.Seek(10, soFromBeginning), 20000);  // backwards: nothing
  EXPECT_EQ(d.Position(), 20000);
  EXPECT_EQ(d.Seek(0, soFromBeginning), 0);  // restart
  ASSERT_EQ(d.Read(b, 100), 100);
  EXPECT_TRUE(std::equal(b, b + 100, data.begin()));
  EXPECT_EQ(d.Write(b, 1), -1);
  EXPECT_THROW(d.Seek(int64_t(1) << 33, soFromCurrent), ERangeError);
}

TEST(DecompressStream, ReadLimitedStopsAtTheEntry) {
  Bytes data = MachineMix(120000);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  Bytes archive = comp;
  archive.resize(archive.size() + 5000, 0x55);  // the next entry
  TMemoryStream32 src;
  Fill(src, archive);
  TDecompressStream d(&src, -15);
  int64_t inLeft = static_cast<int64_t>(comp.size());
  Bytes out, buf(10000);
  for (;;) {
    int32_t n = d.ReadLimited(buf.data(), inLeft, 10000, 3000);
    if (n <= 0) break;
    EXPECT_LE(d.LastRefill, 3000);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_TRUE(out == data);
  EXPECT_EQ(inLeft, 0);
  EXPECT_LE(src.Position(), static_cast<int64_t>(comp.size()));
}

// The compressing stream gives zlib-decodable output whatever the write sizes.
TEST(CompressStream, ChunkSizesDoNotChangeTheOutput) {
  Bytes data = MachineMix(500000);
  Bytes reference;
  for (size_t chunk : {size_t(1) << 20, size_t(65536), size_t(1000), size_t(1)}) {
    if (chunk == 1) data.resize(60000);
    TMemoryStream32 dst;
    int progress = 0;
    {
      TCompressStream c(&dst, 2, 0);
      c.ProgressEvent = [&](TObject*) { ++progress; };
      for (size_t pos = 0; pos < data.size(); pos += chunk) {
        int32_t n = static_cast<int32_t>(std::min(chunk, data.size() - pos));
        EXPECT_EQ(c.Write(data.data() + pos, n), n);
      }
      EXPECT_EQ(c.Seek(0, soFromCurrent), static_cast<int64_t>(data.size()));
      EXPECT_EQ(c.Seek(1, soFromCurrent), -1);
      EXPECT_EQ(c.Read(nullptr, 1), -1);
    }
    EXPECT_GT(progress, 0);
    Bytes comp = Contents(dst);
    z_stream s{};
    inflateInit2(&s, -15);
    Bytes out(data.size() + 10);
    s.next_in = comp.data();
    s.avail_in = static_cast<uInt>(comp.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << chunk;
    out.resize(s.total_out);
    inflateEnd(&s);
    EXPECT_TRUE(out == data) << chunk;
    if (chunk == (size_t(1) << 20)) {
      reference = comp;
    } else if (chunk != 1) {
      EXPECT_TRUE(comp == reference) << chunk;
    }
  }
}

TEST(CompressStream, CancelStopsTheNextWrite) {
  Bytes data = RandomBytes(400000, 12);
  TMemoryStream32 dst;
  bool cancel = false;
  TCompressStream c(&dst, 1, 0);
  c.ZRec().CancelFlag = &cancel;
  c.ProgressEvent = [&](TObject*) { cancel = true; };
  c.Write(data.data(), 200000);
  uint64_t taken = c.ZRec().TotalIn;
  c.Write(data.data() + 200000, 200000);
  EXPECT_EQ(c.ZRec().TotalIn, taken);
  EXPECT_LT(taken, data.size());
}

// CopyStreamWithCrc returns the CRC-32 register before the final inversion and leaves the
// source at position 0; the 16-bit kind is CRC-16/ARC.
TEST(CalcStreamCRC, RegistersAndProgress) {
  TMemoryStream32 src;
  Fill(src, Bytes{'a', 'b', 'c'});
  TCopyInfo info;
  uint32_t reg = CopyStreamWithCrc(&src, &info, nullptr, nullptr, 0);
  EXPECT_EQ(~reg, 0x352441C2u);  // CRC-32 of "abc"
  EXPECT_EQ(src.Position(), 0);

  Bytes big = RandomBytes(300000, 3);
  Fill(src, big);
  int64_t left = 300000;
  info.BytesLeft = &left;
  int calls = 0;
  reg = CopyStreamWithCrc(&src, &info, nullptr, [&](TObject*) { ++calls; }, 0);
  EXPECT_EQ(~reg, crc32(0, big.data(), static_cast<uInt>(big.size())));
  EXPECT_EQ(calls, 3);  // one per 128 KB copy chunk
  EXPECT_EQ(left, 0);

  Fill(src, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  TMemoryStream32 src2;
  Fill(src2, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  TCalcStreamCRC c16(&src2, nullptr, nullptr, nullptr, 16, 0);
  EXPECT_EQ(c16.Crc, 0xBB3Du);  // CRC-16/ARC check value
  EXPECT_EQ(c16.Read(nullptr, 1), -1);
  EXPECT_EQ(c16.Seek(0, soFromCurrent), -1);
}

TEST(StoreStream, CopiesWithCrcInChunks) {
  Bytes data = RandomBytes(250000, 21);
  TMemoryStream32 src, dst;
  Fill(src, data);
  src.SetPosition(777);
  TCopyInfo info;
  int64_t left = 250000;
  info.BytesLeft = &left;
  TStoreStream s(&dst, info, 32);
  int calls = 0;
  s.OwnerProgress = [&](TObject*) { ++calls; };
  EXPECT_EQ(s.StoreFrom(&src, 0), 250000);
  EXPECT_EQ(calls, 3);  // chunks of 100 KB
  EXPECT_EQ(left, 0);
  EXPECT_EQ(~s.Crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
  EXPECT_TRUE(Contents(dst) == data);
  EXPECT_EQ(s.Seek(0, soFromCurrent), 250000);
  EXPECT_EQ(s.Seek(5, soFromBeginning), -1);
  // A source shorter than asked: the count really copied.
  Fill(src, Bytes(1000, 1));
  EXPECT_EQ(s.StoreFrom(&src, 5000), 1000);
}

namespace {

// A position-keyed cipher stand-in: whichever buffer sizes the stream uses, only the bytes
// in order, each through the filter once, give back the plain text.
TCipherFilter XorFilter(uint32_t& Position) {
  return [&Position](uint8_t* Buffer, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) Buffer[i] ^= static_cast<uint8_t>(Position++ * 7 + 1);
  };
}

Bytes Xored(Bytes b) {
  uint32_t at = 0;
  XorFilter(at)(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

}  // namespace

// The streams encipher and decipher through the filter they are given, and leave the
// caller's bytes as they are.
TEST(CipherFilter, StreamsPassEveryBufferThroughTheirFilter) {
  const Bytes data = MachineMix(300000);
  const Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);

  TMemoryStream32 src;
  Fill(src, Xored(comp));
  uint32_t readAt = 0;
  TDecompressStream d(&src, -15, XorFilter(readAt));
  int last = 0;
  EXPECT_TRUE(ReadAll(d, 4096, last) == data);
  EXPECT_EQ(readAt, comp.size());

  TMemoryStream32 deflated;
  uint32_t deflateAt = 0;
  {
    TCompressStream c(&deflated, 2, 0);
    c.Encipher = XorFilter(deflateAt);
    c.Write(data.data(), static_cast<int32_t>(data.size()));
  }
  TMemoryStream32 plain;
  Fill(plain, Xored(Contents(deflated)));
  TDecompressStream back(&plain, -15);
  EXPECT_TRUE(ReadAll(back, 65536, last) == data);

  TMemoryStream32 stored;
  uint32_t storeAt = 0;
  TStoreStream s(&stored, TCopyInfo{}, 32, XorFilter(storeAt));
  Bytes mine = data;
  EXPECT_EQ(s.Write(mine.data(), static_cast<int32_t>(mine.size())), static_cast<int32_t>(mine.size()));
  EXPECT_TRUE(mine == data);
  EXPECT_TRUE(Contents(stored) == Xored(data));
}
