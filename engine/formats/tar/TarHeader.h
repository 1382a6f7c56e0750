// The tar header codec shared by the tar writer, the tar extractor and the directory reader:
// 512-byte header blocks in the GNU form ("ustar  "), GNU long-name ('L') and long-link
// ('K') records, and on reading also the POSIX ustar prefix, PAX extended records ('x' and
// 'g': path, linkpath, size, mtime, uid, gid, uname, gname) and base-256 numbers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TStream;

inline constexpr int TarBlockSize = 512;
// Archives end on a multiple of this many bytes.
inline constexpr int64_t TarRecordSize = 10240;
// Numbers up to this value fit the 11 octal digits of a size or time field; larger sizes
// are written in the base-256 form.
inline constexpr int64_t TarOctalSizeLimit = (int64_t{1} << 33) - 1;

// Type flags.
inline constexpr char TarTypeFile = '0';
inline constexpr char TarTypeOldFile = '\0';
inline constexpr char TarTypeHardLink = '1';
inline constexpr char TarTypeSymLink = '2';
inline constexpr char TarTypeFolder = '5';
inline constexpr char TarTypeContiguous = '7';
inline constexpr char TarTypeLongName = 'L';
inline constexpr char TarTypeLongLink = 'K';
inline constexpr char TarTypePaxLocal = 'x';
inline constexpr char TarTypePaxGlobal = 'g';
inline constexpr char TarTypeGnuSparse = 'S';

// Bytes from Offset up to the next multiple of 512.
inline int64_t TarPadding(int64_t Offset) { return (TarBlockSize - Offset % TarBlockSize) % TarBlockSize; }

// A number field: octal text (blanks and zero bytes around the digits are allowed) or the
// base-256 form (first byte 0x80 positive, 0xFF negative). False when it is neither, or
// when a base-256 value does not fit 64 bits.
bool ReadTarNumber(const uint8_t* Field, int Width, int64_t& Value);
// Writes Value as Width-1 octal digits (zero-filled, then a zero byte) when it fits, else in
// the base-256 form over the whole field.
void WriteTarNumber(uint8_t* Field, int Width, int64_t Value);

// The checksum field agrees with the block (summed as unsigned or, as some old writers did,
// signed bytes).
bool TarChecksumValid(const uint8_t* Header);
// Computes and writes the checksum: 7 octal digits (zero-filled) and a zero byte.
void SetTarChecksum(uint8_t* Header);

// Tar names are file-system bytes and are taken as they are, UTF-8 or not.
std::string TarNameToHost(const std::string& Stored);

// A piece of a sparse file's data: Size bytes of the file from Offset, stored one after the
// other in the entry's data; the bytes between pieces are zero.
struct TTarSparsePiece {
  int64_t Offset = 0;
  int64_t Size = 0;
};

// One entry as read: the meta records before its header are applied.
struct TTarEntry {
  std::string Name;      // as stored (long name, PAX path or ustar prefix joined)
  std::string LinkName;  // link target of '1' and '2' entries
  char Type = TarTypeFile;
  int64_t Size = 0;      // data bytes behind the header
  uint32_t Mode = 0;     // mode field (permission and file-type bits)
  int64_t MTime = 0;     // Unix seconds
  int64_t Uid = 0;
  int64_t Gid = 0;
  int64_t Start = 0;     // the entry's first record (meta records included)
  int64_t HeaderPos = 0; // its own header block
  int64_t DataPos = 0;
  int64_t Next = 0;      // where the following entry starts
  uint32_t Checksum = 0; // the header's checksum field
  bool HadLongName = false;
  // A sparse file (GNU 'S' entry, or GNU.sparse PAX records of the forms 0.0, 0.1 and 1.0):
  // its data holds only the pieces of the map, from PiecesPos (behind a map that leads the
  // data); RealSize is the file's own length. SparseBad: the map cannot be read, or its
  // pieces overlap, leave the file or do not add up to the stored data.
  bool Sparse = false;
  bool SparseBad = false;
  int64_t RealSize = 0;
  int64_t PiecesPos = 0;
  std::vector<TTarSparsePiece> SparseMap;
  // The global PAX records in front of its header: position and length of each.
  std::vector<std::pair<int64_t, int64_t>> Globals;
  // The local PAX records of the entry (key, value), in their order.
  std::vector<std::pair<std::string, std::string>> Pax;
  uint8_t Header[TarBlockSize] = {};

  bool IsFolder() const;
  bool IsRegular() const;  // '0', NUL or '7'
  // A sparse file's stored pieces: its data less a map in front of them.
  int64_t PiecesSize() const { return Size - (PiecesPos - DataPos); }
};

enum class TTarStep { Entry, End, Damaged };

// Walks the entries of a tar archive from Start.
class TTarReader {
 public:
  TTarReader(TStream& Stream, int64_t ArchiveSize, int64_t Start = 0);

  // The next entry. End at a zero block, at the end of the file or at a block that is cut
  // short; Damaged at a block whose checksum is wrong, at meta records that cannot be read,
  // or at numbers that cannot be read.
  TTarStep Next(TTarEntry& Entry);
  int64_t Position() const { return FPos; }
  // Where the walk stopped (the damaged block, or the end).
  int64_t StopPosition() const { return FPos; }

 private:
  bool ReadBlock(int64_t At, uint8_t* Block);
  bool ReadData(int64_t At, int64_t Size, std::string& Data);
  bool ReadSparseMap(TTarEntry& E);

  TStream& FStream;
  int64_t FSize;
  int64_t FPos;
  // Global PAX values applied to every later entry.
  std::vector<std::pair<std::string, std::string>> FGlobal;
};

// Follows a tar archive as its bytes come (from a decoder that gives no length of its own), to
// tell whether they stop where the archive may end. Bytes whose first block is no tar header
// are not followed.
class TTarEndWatch {
 public:
  void Feed(const uint8_t* Data, std::size_t Count);
  // The bytes hold a tar archive and stop inside a header block, inside an entry's data or
  // meta records, or at a header's place before the end block. False when they reached the
  // end block (zeros behind it may be missing), and when the walk lost its way at damage,
  // which the tar reader reports itself.
  bool StoppedShort() const;

 private:
  enum class TState { First, Header, Data, Meta, SparseMap, Done };
  void TakeHeader();
  TState FState = TState::First;
  uint8_t FBlock[TarBlockSize] = {};
  std::size_t FHave = 0;      // bytes of the block being gathered
  int64_t FLeft = 0;          // bytes still to pass in the data state (padding included)
  std::string FMeta;          // a local PAX record's data, gathered
  int64_t FMetaSize = 0;
  int64_t FNextSize = -1;     // the size a local PAX record gave the next entry
  bool FOwnRecords = false;   // meta records that wait for their entry's header
};

// Parses PAX extended-header data ("<length> <key>=<value>\n" records). False on a malformed
// record.
bool ParsePaxRecords(const std::string& Data, std::vector<std::pair<std::string, std::string>>& Records);
// Builds PAX extended-header data from records.
std::string MakePaxRecords(const std::vector<std::pair<std::string, std::string>>& Records);

// What goes into a new header block.
struct TTarHeaderFields {
  std::string Name;       // full stored name (only its first 100 bytes go into the block)
  std::string LinkName;   // link target (first 100 bytes)
  char Type = TarTypeFile;
  uint32_t Mode = 0;      // written with its file-type bits as given
  int64_t Uid = 0;
  int64_t Gid = 0;
  int64_t Size = 0;
  int64_t MTime = 0;
  std::string UName;
  std::string GName;
};

// Fills a header block (GNU magic "ustar  ", checksum set).
void BuildTarHeader(uint8_t* Header, const TTarHeaderFields& Fields);
// A GNU long-name ('L') or long-link ('K') record for Text: its header block (made from
// Entry, the entry's own header) and its data, padded to whole blocks.
std::string MakeTarLongRecord(const uint8_t* Entry, char Type, const std::string& Text);
// The records that a name and link target need in front of the header (long-name and
// long-link records for texts of more than 100 bytes), then the header itself.
std::string MakeTarEntryRecords(const TTarHeaderFields& Fields);
