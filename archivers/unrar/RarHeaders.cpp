/*
 * Finds the RAR signature, walks the chain of RAR 4 or RAR 5 headers behind it, and works out the
 * names of neighbouring volumes. ReadRarVolume picks the format and hands over to ReadVolume4 or
 * ReadVolume5, which fill one TRarVolume. Each of these reads a header, checks it, and adds its
 * length and the length of its data to get to the next, so packed data is skipped and not read. A
 * header that cannot be used sets Damaged and ends the walk, but the entries found before it stay
 * in the list. VolumeContinues then judges the filled result, and NextVolumeName and
 * FirstVolumeName work on the name alone.
 */
#include "archivers/unrar/RarHeaders.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "crypto/core/qpprim.h"
#include "platform/codepage.h"

namespace qp::rar {

namespace {

constexpr uint8_t kSig4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kSig5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr uint64_t kScanLimit = 1u << 20;
constexpr uint64_t kMaxHeader5 = 2u << 20;  // RAR 5 headers are never larger

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // The bytes are widened before the shift, because a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool ValidUtf8(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size()) {
    const auto c = static_cast<unsigned char>(S[i]);
    // n is the number of continuation bytes the lead byte asks for: 0 for ASCII, 1 to 3 for longer
    // sequences, -1 for a byte that cannot start one.
    const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence that needs more bytes than the string has left is refused here, so the loop below
    // never indexes past the end. The extra 1 for n == 0 lets a final ASCII byte pass.
    if (n < 0 || i + static_cast<std::size_t>(n) >= S.size() + (n == 0 ? 1 : 0)) return n == 0;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(S[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// The ranges follow the UTF-8 lengths, with the lead byte first and six bits in each byte after
// it. For example 0x20AC takes the third branch and becomes E2 82 AC.
void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Names in host form: "/" between folders, no zero bytes.
std::string HostName(std::string N) {
  std::replace(N.begin(), N.end(), '\\', '/');
  N.erase(std::remove(N.begin(), N.end(), '\0'), N.end());
  return N;
}

uint32_t DosTimeOf(int64_t Unix) {
  const time_t t = static_cast<time_t>(Unix);
  std::tm tm{};
  // The DOS year field has seven bits counted from 1980, so only 1980 to 2107 fit. Anything else
  // becomes 0x00210000, which is month 1 and day 1 of year 0: 1 January 1980.
  if (!localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207) return 0x00210000u;
  // Packed as year, month and day in the high word and hour, minute and second in the low one.
  // Seconds are halved because their field has only five bits, so odd seconds are rounded down.
  return (static_cast<uint32_t>(tm.tm_year - 80) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

// A variable-length integer of RAR 5: seven bits a byte, low first, the top bit says more.
bool Vint(const uint8_t* P, std::size_t Size, std::size_t& Pos, uint64_t& Value) {
  Value = 0;
  // Ten bytes at most, enough for 64 bits. Pos moves on past the bytes used, so calls can follow
  // one another. For example 85 01 gives 5 + (1 << 7) = 133. Running out of bytes before one with
  // a clear top bit gives false, with Value only partly filled.
  for (int shift = 0; shift < 70 && Pos < Size; shift += 7) {
    const uint8_t b = P[Pos++];
    if (shift < 64) Value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// ---- RAR 4 --------------------------------------------------------------------------------

void ReadVolume4(const TReadAt& Read, uint64_t FileSize, uint64_t Pos, TRarVolume& V, std::size_t MaxEntries) {
  std::vector<uint8_t> h;
  // Fewer than seven bytes left cannot hold a header, so the walk ends there without calling the
  // volume damaged. EndSeen then stays false, and VolumeContinues goes by the last entry instead.
  while (Pos + 7 <= FileSize) {
    uint8_t base[7];
    if (!Read(Pos, base, 7)) {
      V.Damaged = true;
      return;
    }
    const uint8_t type = base[2];
    const uint16_t flags = U16(base + 3);
    const uint16_t size = U16(base + 5);
    // The size counts the seven base bytes too, so a smaller one is impossible. This also keeps
    // the size - 2 of the check below from wrapping.
    if (size < 7 || Pos + size > FileSize) {
      V.Damaged = true;
      return;
    }
    h.resize(size);
    if (!Read(Pos, h.data(), size)) {
      V.Damaged = true;
      return;
    }
    // The check covers the header from its type on. Old-style blocks (0x75..0x79) of early
    // versions carry other checks and are passed over unchecked.
    const bool checked = type == 0x73 || type == 0x74 || type == 0x7A || type == 0x7B;
    // Only the low 16 bits of the CRC-32 are stored, in the first two bytes of the header, which
    // are therefore left out of the sum.
    if (checked && (qp::prim::Crc32Update(0, h.data() + 2, size - 2u) & 0xFFFF) != U16(h.data())) {
      V.Damaged = true;
      return;
    }
    uint64_t addSize = 0;
    // This flag says that a 32-bit length of the data after the header stands at offset 7. It lets
    // blocks of other types be stepped over without knowing them. For file headers the value is
    // replaced below by the full 64-bit packed size.
    if ((flags & 0x8000) && type != 0x73 && type != 0x7B) {
      if (size < 11) {
        V.Damaged = true;
        return;
      }
      addSize = U32(h.data() + 7);
    }
    if (type == 0x73) {
      V.IsVolume = flags & 0x0001;
      V.Solid = flags & 0x0008;
      V.NewNumbering = flags & 0x0010;
      V.FirstVolume = flags & 0x0100;
      // With enciphered headers nothing after this block can be parsed, so the walk stops without
      // marking damage.
      if (flags & 0x0080) {
        V.HeadersEncrypted = true;
        return;
      }
    } else if (type == 0x74) {
      if (size < 32) {
        V.Damaged = true;
        return;
      }
      TRarEntry e;
      e.PackSize = U32(h.data() + 7);
      e.UnpSize = U32(h.data() + 11);
      e.HostOS = h[15];
      e.Crc = U32(h.data() + 16);
      e.HasCrc = true;
      e.DosTime = U32(h.data() + 20);
      e.UnpVer = h[24];
      e.Method = h[25];
      const uint16_t nameSize = U16(h.data() + 26);
      e.Attr = U32(h.data() + 28);
      std::size_t at = 32;
      // Large files carry the upper halves of both sizes after the fixed fields, which moves the
      // name from offset 32 to 40.
      if (flags & 0x0100) {
        if (size < 40) {
          V.Damaged = true;
          return;
        }
        e.PackSize |= static_cast<uint64_t>(U32(h.data() + 32)) << 32;
        e.UnpSize |= static_cast<uint64_t>(U32(h.data() + 36)) << 32;
        at = 40;
      }
      if (at + nameSize > size) {
        V.Damaged = true;
        return;
      }
      const std::string raw(reinterpret_cast<const char*>(h.data() + at), nameSize);
      std::string name;
      // With this flag the name field holds either UTF-8 alone, or an 8-bit name, a zero byte and
      // a packed Unicode form that leans on the 8-bit one. The zero byte tells the two apart.
      if (flags & 0x0200) {
        const std::size_t zero = raw.find('\0');
        if (zero == std::string::npos) {
          name = raw;  // the whole name is UTF-8
        } else {
          name = DecodeRar4UnicodeName(h.data() + at + zero + 1, nameSize - zero - 1, raw.substr(0, zero));
        }
      } else if (e.HostOS == 3 && ValidUtf8(raw)) {
        name = raw;
      } else if (!qp::platform::OemToUtf8(raw, name)) {
        name = raw;
      }
      e.Name = HostName(name);
      e.SplitBefore = flags & 0x0001;
      e.SplitAfter = flags & 0x0002;
      e.Encrypted = flags & 0x0004;
      e.Solid = flags & 0x0010;
      // These three bits are one field, and only the value with all of them set means a directory.
      // Testing a single bit would take ordinary files for folders.
      e.Directory = (flags & 0x00E0) == 0x00E0;
      // On Unix the attributes are the file mode, and 0xA000 in its type bits marks a symbolic
      // link.
      if (e.HostOS == 3 && (e.Attr & 0xF000) == 0xA000) e.RedirType = 1;
      e.DataOffset = Pos + size;
      // Uses the joined 64-bit size, since the field at offset 7 holds only the low half and would
      // land inside the data of a file of 4 GiB or more.
      addSize = e.PackSize;
      // Headers past the limit are still walked, so the end block and its flag for further volumes
      // are found even when the list is full.
      if (V.Entries.size() < MaxEntries) V.Entries.push_back(std::move(e));
    } else if (type == 0x7B) {
      V.EndSeen = true;
      V.MoreVolumes = flags & 0x0001;
      return;
    }
    const uint64_t next = Pos + size + addSize;
    // The first test stops a sum that wrapped round to this header or before it, so the loop
    // cannot stand still or go back. The entry was stored before this test, so a file whose data
    // is cut short is still listed.
    if (next <= Pos || next > FileSize) {
      V.Damaged = true;  // data that runs past the end: cut short
      return;
    }
    Pos = next;
  }
}

// ---- RAR 5 --------------------------------------------------------------------------------

void ReadExtra5(const uint8_t* P, std::size_t Size, TRarEntry& E) {
  std::size_t pos = 0;
  while (pos < Size) {
    uint64_t recSize = 0;
    // Each record gives its own length, not counting the length field. A record that does not fit
    // ends the reading quietly, and the entry keeps what earlier records set.
    if (!Vint(P, Size, pos, recSize) || recSize == 0 || recSize > Size - pos) return;
    const std::size_t end = pos + static_cast<std::size_t>(recSize);
    uint64_t type = 0;
    if (!Vint(P, end, pos, type)) return;
    if (type == 1) {
      E.Encrypted = true;
    } else if (type == 3) {
      uint64_t flags = 0;
      // Bit 0x02 says a modification time is present, and bit 0x01 picks its form: 32-bit Unix
      // seconds or a 64-bit Windows file time. A time found here replaces the one from the file
      // header.
      if (Vint(P, end, pos, flags) && (flags & 0x02)) {
        if (flags & 0x01) {
          if (pos + 4 <= end) E.MTime = U32(P + pos);
        } else if (pos + 8 <= end) {
          const uint64_t ft = static_cast<uint64_t>(U32(P + pos)) | (static_cast<uint64_t>(U32(P + pos + 4)) << 32);
          // Windows file time counts 100 ns steps from 1601. Ten million make a second, and
          // 11644473600 seconds lie between 1601 and 1970, so 116444736000000000 becomes 0.
          E.MTime = static_cast<int64_t>(ft / 10000000u) - 11644473600LL;
        }
      }
    } else if (type == 5) {
      uint64_t kind = 0, flags = 0, length = 0;
      if (Vint(P, end, pos, kind) && Vint(P, end, pos, flags) && Vint(P, end, pos, length) && length <= end - pos) {
        E.RedirType = kind >= 1 && kind <= 5 ? static_cast<unsigned>(kind) : 0;
        E.RedirTarget.assign(reinterpret_cast<const char*>(P + pos), static_cast<std::size_t>(length));
      }
    }
    // Goes to the end of the record whatever was read of it, which passes over unknown types and
    // unread fields.
    pos = end;
  }
}

void ReadVolume5(const TReadAt& Read, uint64_t FileSize, uint64_t Pos, TRarVolume& V, std::size_t MaxEntries) {
  std::vector<uint8_t> h;
  while (Pos + 5 <= FileSize) {
    uint8_t head[16] = {};
    // The length of the header is not known yet, so up to 16 bytes are read to find it. Near the
    // end of the file fewer are asked for, as TReadAt fails when it cannot give them all.
    const std::size_t got = static_cast<std::size_t>(std::min<uint64_t>(sizeof head, FileSize - Pos));
    if (!Read(Pos, head, got)) {
      V.Damaged = true;
      return;
    }
    std::size_t p = 4;
    uint64_t headerSize = 0;
    if (!Vint(head, got, p, headerSize) || headerSize == 0 || headerSize > kMaxHeader5) {
      V.Damaged = true;
      return;
    }
    // The stored size counts from just after the size field, while p includes the 4 check bytes
    // and the size field. With a one-byte size field of 20, p is 5 and the header takes 25 bytes.
    const uint64_t total = p + headerSize;
    if (Pos + total > FileSize) {
      V.Damaged = true;
      return;
    }
    h.resize(static_cast<std::size_t>(total));
    // The check covers everything after its own four bytes, the size field included. p stays valid
    // as an index into h, because both buffers start at Pos.
    if (!Read(Pos, h.data(), h.size()) || qp::prim::Crc32Update(0, h.data() + 4, h.size() - 4) != U32(h.data())) {
      V.Damaged = true;
      return;
    }
    const uint8_t* b = h.data();
    const std::size_t end = h.size();
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!Vint(b, end, p, type) || !Vint(b, end, p, flags) || ((flags & 0x01) && !Vint(b, end, p, extraSize)) ||
        ((flags & 0x02) && !Vint(b, end, p, dataSize)) || extraSize > end - p) {
      V.Damaged = true;
      return;
    }
    // The extra area is the tail of the header. The fields of each type are read only up to
    // extraAt, so they cannot run into its records.
    const std::size_t extraAt = end - static_cast<std::size_t>(extraSize);
    if (type == 1) {
      uint64_t arcFlags = 0;
      Vint(b, extraAt, p, arcFlags);
      V.IsVolume = arcFlags & 0x01;
      V.Solid = arcFlags & 0x04;
      V.NewNumbering = true;
      uint64_t number = 0;
      // A volume number is stored only when flag 0x02 is set. A header without one counts as the
      // first volume, and so does an archive that is not part of a set.
      V.FirstVolume = !(arcFlags & 0x02) || (Vint(b, extraAt, p, number) && number == 0);
    } else if (type == 4) {
      V.HeadersEncrypted = true;
      return;
    } else if (type == 5) {
      uint64_t endFlags = 0;
      Vint(b, extraAt, p, endFlags);
      V.EndSeen = true;
      V.MoreVolumes = endFlags & 0x01;
      return;
    } else if (type == 2) {
      TRarEntry e;
      uint64_t fileFlags = 0, unp = 0, attr = 0, comp = 0, host = 0, nameLen = 0;
      if (!Vint(b, extraAt, p, fileFlags) || !Vint(b, extraAt, p, unp) || !Vint(b, extraAt, p, attr)) {
        V.Damaged = true;
        return;
      }
      if (fileFlags & 0x02) {
        if (p + 4 > extraAt) {
          V.Damaged = true;
          return;
        }
        e.MTime = U32(b + p);
        p += 4;
      }
      if (fileFlags & 0x04) {
        if (p + 4 > extraAt) {
          V.Damaged = true;
          return;
        }
        e.Crc = U32(b + p);
        e.HasCrc = true;
        p += 4;
      }
      if (!Vint(b, extraAt, p, comp) || !Vint(b, extraAt, p, host) || !Vint(b, extraAt, p, nameLen) ||
          nameLen > extraAt - p) {
        V.Damaged = true;
        return;
      }
      e.Name = HostName(std::string(reinterpret_cast<const char*>(b + p), static_cast<std::size_t>(nameLen)));
      // Flag 0x08 means the unpacked size was not known when the header was written. It is kept as
      // 0, which makes the extraction code skip its size comparison.
      e.UnpSize = (fileFlags & 0x08) ? 0 : unp;
      e.Attr = static_cast<uint32_t>(attr);
      // The host, version and method are put on the RAR 4 scale, so callers need not tell the
      // formats apart. Host 1 becomes 3 (Unix) and others 2. A method of 3 in bits 7 to 9 becomes
      // the character '3'.
      e.HostOS = host == 1 ? 3 : 2;
      e.UnpVer = 50 + static_cast<unsigned>(comp & 0x3F);
      e.Method = '0' + static_cast<unsigned>((comp >> 7) & 7);
      e.Solid = comp & 0x40;
      e.Directory = fileFlags & 0x01;
      e.PackSize = dataSize;
      e.SplitBefore = flags & 0x08;
      e.SplitAfter = flags & 0x10;
      ReadExtra5(b + extraAt, static_cast<std::size_t>(extraSize), e);
      // Runs after ReadExtra5, so a redirection record there wins over a guess from the Unix mode.
      // The DOS time below also has to wait, as the extra area may set MTime.
      if (e.RedirType == 0 && e.HostOS == 3 && (e.Attr & 0xF000) == 0xA000) e.RedirType = 1;
      e.DosTime = e.MTime ? DosTimeOf(e.MTime) : 0x00210000u;
      e.DataOffset = Pos + total;
      if (V.Entries.size() < MaxEntries) V.Entries.push_back(std::move(e));
    }
    const uint64_t next = Pos + total + dataSize;
    if (next <= Pos || next > FileSize) {
      V.Damaged = true;
      return;
    }
    Pos = next;
  }
}

// The last group of digits in Name between Base and Dot: [Begin, End).
bool LastDigits(const std::string& Name, std::size_t Base, std::size_t Dot, std::size_t& Begin, std::size_t& End) {
  // Searches backwards from Dot and never before Base, so digits in folder names do not count. For
  // "x.part03.rar" with Dot at 8, the result is [6, 8).
  End = Dot;
  while (End > Base && !std::isdigit(static_cast<unsigned char>(Name[End - 1]))) --End;
  if (End == Base) return false;
  Begin = End;
  while (Begin > Base && std::isdigit(static_cast<unsigned char>(Name[Begin - 1]))) --Begin;
  return true;
}

}  // namespace

// Each flag byte holds four two-bit codes, highest first, and each code says how the next
// characters are stored. The byte 0x1B, for example, uses codes 0, 1, 2 and 3 in turn. Input that
// breaks off ends the loop, and what was decoded so far is returned.
std::string DecodeRar4UnicodeName(const uint8_t* Enc, std::size_t Size, const std::string& Plain) {
  std::vector<uint32_t> out;
  const std::size_t maxOut = 1024;
  std::size_t pos = 0;
  if (Size == 0) return Plain;
  // The first byte is a shared high byte, so names in one alphabet need only one byte a character
  // under code 1. With a high byte of 04, the byte 10 stands for U+0410.
  const unsigned high = Enc[pos++];
  unsigned flags = 0;
  int bits = 0;
  while (pos < Size && out.size() < maxOut) {
    if (bits == 0) {
      flags = Enc[pos++];
      bits = 8;
    }
    switch (flags >> 6) {
      case 0:
        if (pos >= Size) break;
        out.push_back(Enc[pos++]);
        break;
      case 1:
        if (pos >= Size) break;
        out.push_back(Enc[pos++] + (high << 8));
        break;
      case 2:
        if (pos + 1 >= Size) {
          pos = Size;
          break;
        }
        out.push_back(Enc[pos] | (Enc[pos + 1] << 8));
        pos += 2;
        break;
      case 3: {
        if (pos >= Size) break;
        unsigned length = Enc[pos++];
        if (length & 0x80) {
          if (pos >= Size) break;
          const unsigned correction = Enc[pos++];
          // A run takes characters from the 8-bit name at the same position as the output. Its
          // length is stored less 2, so 0x83 means five characters. The correction is added to the
          // low byte modulo 256 before the high byte is put on. The limit is tested here too,
          // because one run can add 129 characters.
          for (length = (length & 0x7F) + 2; length > 0 && out.size() < maxOut; --length) {
            const std::size_t i = out.size();
            const unsigned c = i < Plain.size() ? static_cast<unsigned char>(Plain[i]) : 0;
            out.push_back(((c + correction) & 0xFF) + (high << 8));
          }
        } else {
          // Without the top bit the run copies the 8-bit name unchanged, and the shared high byte
          // is not used. Positions past its end give 0, which ends the name below.
          for (length += 2; length > 0 && out.size() < maxOut; --length) {
            const std::size_t i = out.size();
            out.push_back(i < Plain.size() ? static_cast<unsigned char>(Plain[i]) : 0);
          }
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    bits -= 2;
  }
  std::string s;
  for (uint32_t c : out) {
    if (c == 0) break;
    // Surrogates and out-of-range values are not characters.
    AppendUtf8(s, (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  }
  return s;
}

void ReadRarVolume(const TReadAt& Read, uint64_t FileSize, TRarVolume& Out, std::size_t MaxEntries) {
  Out = TRarVolume();
  // The signature, at the start or after an executable head.
  const uint64_t scan = std::min<uint64_t>(FileSize, kScanLimit + 8);
  std::vector<uint8_t> buf(static_cast<std::size_t>(scan));
  // A file too short for a signature, or one that cannot be read, leaves Format at 0, just as when
  // no signature is found.
  if (scan < 7 || !Read(0, buf.data(), buf.size())) return;
  for (std::size_t i = 0; i + 7 <= buf.size(); ++i) {
    if (buf[i] != 'R' || std::memcmp(buf.data() + i, kSig4, 6) != 0) continue;
    // Both signatures share their first six bytes, and the seventh tells them apart: 0x00 for RAR
    // 4, 0x01 for RAR 5. Headers begin right after the signature, at 7 or 8 bytes.
    if (buf[i + 6] == 0x00) {
      Out.Format = 4;
      Out.Start = i;
      ReadVolume4(Read, FileSize, i + 7, Out, MaxEntries);
      return;
    }
    if (i + 8 <= buf.size() && std::memcmp(buf.data() + i, kSig5, 8) == 0) {
      Out.Format = 5;
      Out.Start = i;
      ReadVolume5(Read, FileSize, i + 8, Out, MaxEntries);
      return;
    }
  }
}

bool VolumeContinues(const TRarVolume& V) {
  if (!V.IsVolume || V.HeadersEncrypted) return false;
  // The end block has the last word when there is one. Otherwise the set goes on only if the last
  // entry kept is split into the next volume.
  if (V.EndSeen) return V.MoreVolumes;
  return !V.Entries.empty() && V.Entries.back().SplitAfter;
}

std::string NextVolumeName(const std::string& Name, bool NewNumbering) {
  const std::size_t slash = Name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = Name.find_last_of('.');
  // A dot before the base belongs to a folder name, so the file itself has no extension.
  if (dot == std::string::npos || dot < base) return {};
  std::string lowExt = Name.substr(dot);
  for (char& c : lowExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (NewNumbering) {
    // The last group of digits before the extension counts up, keeping its width.
    std::size_t begin = 0, end = 0;
    if (!LastDigits(Name, base, dot, begin, end)) return {};
    std::string digits = Name.substr(begin, end - begin);
    int i = static_cast<int>(digits.size()) - 1;
    // Adds one as on paper: a 9 becomes 0 and carries to the left, any other digit goes up and
    // stops the loop. So "part09" gives "part10".
    for (; i >= 0; --i) {
      if (digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
      } else {
        ++digits[static_cast<std::size_t>(i)];
        break;
      }
    }
    // The carry ran out of digits, so the number grows by one: "9" becomes "10" and "99" becomes
    // "100".
    if (i < 0) digits.insert(digits.begin(), '1');
    return Name.substr(0, begin) + digits + Name.substr(end);
  }
  if (lowExt == ".rar" || lowExt == ".exe" || lowExt == ".sfx") return Name.substr(0, dot) + (Name[dot + 1] == 'R' ? ".R00" : ".r00");
  // ".r00" .. ".r99", then ".s00" ..
  if (lowExt.size() == 4 && std::isdigit(static_cast<unsigned char>(lowExt[2])) &&
      std::isdigit(static_cast<unsigned char>(lowExt[3]))) {
    std::string ext = Name.substr(dot);
    int n = (ext[2] - '0') * 10 + (ext[3] - '0') + 1;
    // After 99 the letter moves on and the count starts again, so ".r99" gives ".s00". Working on
    // the original extension and not the lowered one keeps the case of the letter.
    if (n == 100) {
      ext[1] = static_cast<char>(ext[1] + 1);
      n = 0;
    }
    ext[2] = static_cast<char>('0' + n / 10);
    ext[3] = static_cast<char>('0' + n % 10);
    return Name.substr(0, dot) + ext;
  }
  return {};
}

std::string FirstVolumeName(const std::string& Name, bool NewNumbering) {
  const std::size_t slash = Name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = Name.find_last_of('.');
  if (dot == std::string::npos || dot < base) return {};
  if (NewNumbering) {
    std::size_t begin = 0, end = 0;
    if (!LastDigits(Name, base, dot, begin, end)) return {};
    // Keeps the width of the number, so "part03" gives "part01" and "part003" gives "part001".
    // LastDigits found at least one digit, so the subtraction cannot go below zero.
    return Name.substr(0, begin) + std::string(end - begin - 1, '0') + "1" + Name.substr(end);
  }
  const std::string ext = Name.substr(dot);
  // Only a numbered extension, a dot with one character and two digits, leads back to a first
  // volume. For ".rar" itself the result is empty, and the caller stays with the name it has.
  if (ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[2])) && std::isdigit(static_cast<unsigned char>(ext[3])))
    return Name.substr(0, dot) + (std::isupper(static_cast<unsigned char>(ext[1])) ? ".RAR" : ".rar");
  return {};
}

}  // namespace qp::rar
