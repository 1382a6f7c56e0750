// The compression interface of the cabinet layer: builds a cabinet from files. The data of
// each folder is cut into 32 KB frames, each frame compressed on its own into one data block
// (stored; MSZIP: "CK" and a whole deflate stream from the engine's encoder; LZX: one frame of
// the engine's LZX encoder), and collected in a temporary file of the caller's; flushing the
// cabinet writes the header, the folder and file records and then every folder's blocks.
// All file access goes through the caller's operations.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/codecs/Deflate.h"
#include "engine/codecs/LzxEncoder.h"
#include "engine/formats/cab/CabFormat.h"
#include "platform/archiverapi/CabinetApi.h"

#define CAB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace cab = qp::cab;

constexpr int kMsZipLevel = 6;
// Bounds the memory used to copy folder data into the cabinet, however large a folder is.
constexpr std::size_t kCopyPiece = 65536;

// Failures inside one step, carried to the entry point that reports them.
struct TFailure {
  int Code;
  int Type;
};

// A folder's compressed blocks and the temporary file that holds them. Temp is -1 when no handle
// is open and TempName is empty when there is nothing to delete. Copies share the same file, so
// just one of them may be left to DropTemp.
struct TFolderOut {
  uint16_t Type = 0;
  std::string TempName;
  intptr_t Temp = -1;
  uint32_t DataCount = 0;
  int64_t DataBytes = 0;     // headers and packed bytes of its data blocks
  int64_t Uncompressed = 0;  // bytes of file data
};

struct TFci;

// Closes a handle of the caller's when the step ends, however it ends.
struct TCloser {
  TFci* F;
  intptr_t H;
  ~TCloser();
};

// The state of one cabinet under construction. While FolderOpen is set, Current takes the data and
// its future index is Folders.size(). Frame holds bytes not yet packed; it may contain the end of
// one file and the start of the next, since files in a folder form one continuous stream.
struct TFci {
  TCabErrorRecord* Err = nullptr;
  TCabFilePlaced FilePlaced = nullptr;
  TCabFileOps Ops{};
  TCabGetTempFile GetTempFile = nullptr;
  TCabParameters Params{};
  void* User = nullptr;

  std::vector<TFolderOut> Folders;  // finished
  std::vector<cab::CabFile> Files;
  bool FolderOpen = false;
  TFolderOut Current;
  std::vector<uint8_t> Frame;
  std::vector<uint8_t> Packed;
  std::unique_ptr<TLzxEncoder> Lzx;
  TCodecRecord Zip{};
  bool ZipReady = false;

  // Removes the temporary files of folders that did not reach a cabinet. Folders already dropped
  // by FlushCabinet have no handle and no name left, so they are not deleted twice.
  ~TFci() {
    EndDeflate();
    DropTemp(Current);
    for (TFolderOut& f : Folders) DropTemp(f);
  }

  void Fail(int Code, int Type = 0) {
    if (!Err) return;
    Err->Oper = Code;
    Err->Type = Type;
    Err->Error = 1;
  }

  void EndDeflate() {
    if (ZipReady) DeflateEnd(Zip);
    ZipReady = false;
  }

  void DropTemp(TFolderOut& F) {
    int err = 0;
    if (F.Temp != -1) Ops.Close(F.Temp, &err, User);
    F.Temp = -1;
    if (!F.TempName.empty()) Ops.Delete(F.TempName.c_str(), &err, User);
    F.TempName.clear();
  }

  // A short write counts as a failure, because the offsets computed from DataBytes rely on
  // complete blocks.
  void WriteAll(intptr_t Handle, const void* Data, std::size_t Count) {
    int err = 0;
    if (Ops.Write(Handle, Data, static_cast<uint32_t>(Count), &err, User) != Count)
      throw TFailure{CAB_ERR_WRITE, err};
  }

  void StartFolder(uint16_t Type) {
    char name[256] = {};
    if (!GetTempFile || !GetTempFile(name, sizeof name, User)) throw TFailure{CAB_ERR_WRITE, 0};
    Current = TFolderOut{};
    Current.Type = Type;
    Current.TempName = name;
    int err = 0;
    // The caller made the file (its name is unique); it is opened empty.
    Current.Temp = Ops.Open(name, CAB_OPEN_CREATE | CAB_OPEN_READWRITE | CAB_OPEN_BINARY, 0600, &err, User);
    if (Current.Temp == -1) {
      Current.TempName.clear();
      throw TFailure{CAB_ERR_WRITE, err};
    }
    FolderOpen = true;
    Frame.clear();
    switch (cab::CompMethod(Type)) {
      case cab::kCompMsZip:
        EndDeflate();
        Zip = TCodecRecord{};
        if (DeflateInit2(Zip, kMsZipLevel, 8, -15, 8, 0) != Z_DEF_OK) throw TFailure{CAB_ERR_MEMORY, 0};
        ZipReady = true;
        break;
      case cab::kCompLzx:
        // An encoder with the right window is reused. Reset ends the history at the folder
        // boundary, since each folder must be decodable without the one before it; within a folder
        // PackFrame calls EncodeFrame without a reset.
        if (!Lzx || Lzx->WindowBits() != cab::CompWindowBits(Type))
          Lzx = std::make_unique<TLzxEncoder>(cab::CompWindowBits(Type));
        else
          Lzx->Reset();
        break;
      default:
        break;
    }
  }

  // One data block from the frame in Frame.
  void PackFrame() {
    // A folder that ends exactly on a frame boundary gets no empty block: after 65536 bytes two
    // blocks are written and the flush finds Frame empty.
    if (Frame.empty()) return;
    // The block count is stored in 16 bits in the folder record.
    if (Current.DataCount == 0xFFFF) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    Packed.clear();
    switch (cab::CompMethod(Current.Type)) {
      case cab::kCompMsZip: {
        // Deflate must finish in a single call, so the buffer leaves room for data that does not
        // shrink. A full frame of 32768 bytes gets 2 + 32768 + 4096 + 64 = 36930 bytes.
        Packed.resize(2 + Frame.size() + Frame.size() / 8 + 64);
        Packed[0] = 'C';
        Packed[1] = 'K';
        if (DeflateReset(Zip) != Z_DEF_OK) throw TFailure{CAB_ERR_MEMORY, 0};
        Zip.NextIn = Frame.data();
        Zip.AvailIn = static_cast<uint32_t>(Frame.size());
        Zip.NextOut = Packed.data() + 2;
        Zip.AvailOut = static_cast<uint32_t>(Packed.size() - 2);
        if (Deflate(Zip, Z_DEF_FINISH) != Z_DEF_STREAM_END) throw TFailure{CAB_ERR_MEMORY, 0};
        // Cuts off the unused tail. If 26928 of the 36928 bytes offered are left over, 10002
        // remain: the two signature bytes and 10000 of deflate data.
        Packed.resize(Packed.size() - Zip.AvailOut);
        break;
      }
      case cab::kCompLzx:
        Lzx->EncodeFrame(Frame.data(), Frame.size(), Packed);
        break;
      default:
        Packed = Frame;
        break;
    }
    if (Packed.size() > 0xFFFF) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    cab::CabDataHeader h;
    h.PackedSize = static_cast<uint16_t>(Packed.size());
    h.UnpackedSize = static_cast<uint16_t>(Frame.size());
    h.Checksum = cab::DataBlockChecksum(Packed.data(), h.PackedSize, h.UnpackedSize);
    uint8_t head[cab::kDataSize];
    h.Store(head);
    WriteAll(Current.Temp, head, sizeof head);
    WriteAll(Current.Temp, Packed.data(), Packed.size());
    ++Current.DataCount;
    // Block headers are counted too: FlushCabinet uses this sum both as the length to copy from
    // the temporary file and as the distance to the next folder's data.
    Current.DataBytes += static_cast<int64_t>(sizeof head + Packed.size());
    Frame.clear();
  }

  void FlushFolder() {
    if (!FolderOpen) return;
    PackFrame();
    EndDeflate();
    // The record is copied and Current is then reset, so the temporary file has a single owner.
    // PackFrame has to come first because it still writes through Current.
    Folders.push_back(Current);
    Current = TFolderOut{};
    FolderOpen = false;
  }

  // Appends one source file to the open folder, starting a new folder where needed. The arguments
  // are checked before the source is opened, and the file record is added after the last byte was
  // read, so a failed file gets no entry in the cabinet.
  void AddFile(const char* Source, const char* Name, TCabStatus Status, TCabGetOpenInfo GetOpenInfo, uint16_t Type) {
    const std::size_t nameLength = Name ? std::strlen(Name) : 0;
    if (nameLength == 0 || nameLength > cab::kMaxName) throw TFailure{CAB_ERR_OPEN, EINVAL};
    const int method = cab::CompMethod(Type);
    const bool known = method == cab::kCompNone || method == cab::kCompMsZip ||
                       (method == cab::kCompLzx && cab::CompWindowBits(Type) >= 15 && cab::CompWindowBits(Type) <= 21);
    if (!known) throw TFailure{CAB_ERR_COMPRESSION, Type};
    if (Files.size() >= 0xFFFF) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    if (!GetOpenInfo) throw TFailure{CAB_ERR_OPEN, 0};
    uint16_t date = 0, time = 0, attributes = 0;
    int err = 0;
    const intptr_t source = GetOpenInfo(Source, &date, &time, &attributes, &err, User);
    if (source == -1) throw TFailure{CAB_ERR_OPEN, err};
    // From here on the source is closed on every way out, exceptions included.
    const TCloser closer{this, source};
    const int64_t size = Ops.Seek(source, 0, CAB_SEEK_END, &err, User);
    if (size < 0 || Ops.Seek(source, 0, CAB_SEEK_SET, &err, User) != 0) throw TFailure{CAB_ERR_READ, err};
    if (size > cab::kMaxFolderBytes) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    // A folder has one compression type and a size limit, so a file of another type, or one that
    // would pass the limit, begins a new folder.
    if (FolderOpen && (Current.Type != Type || Current.Uncompressed + size > cab::kMaxFolderBytes)) FlushFolder();
    if (!FolderOpen) StartFolder(Type);
    // The file's folder index will be Folders.size(); the highest 16-bit values are kept free
    // because the format uses them to mark files continued across cabinets.
    if (Folders.size() >= 0xFFFC) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    cab::CabFile file;
    // Offsets count uncompressed bytes within the folder. After a first file of 40000 bytes the
    // next one gets offset 40000, which lies 7232 bytes into the second frame.
    file.FolderOffset = static_cast<uint32_t>(Current.Uncompressed);
    file.FolderIndex = static_cast<uint16_t>(Folders.size());
    file.Date = date;
    file.Time = time;
    file.Attributes = attributes;
    file.Name.assign(Name, nameLength);
    int64_t total = 0;
    try {
      for (;;) {
        // Reading continues behind what earlier files left in the frame: with 7232 bytes there,
        // 25536 are free. A full frame is packed at once below, which makes room again before the
        // next read.
        const std::size_t room = cab::kFrameSize - Frame.size();
        const std::size_t have = Frame.size();
        Frame.resize(cab::kFrameSize);
        err = 0;
        const uint32_t n = Ops.Read(source, Frame.data() + have, static_cast<uint32_t>(room), &err, User);
        // Frame was widened for the read; it shrinks back to the bytes that arrived because
        // PackFrame compresses all of Frame.
        Frame.resize(have + (n <= room ? n : 0));
        if (n == 0) {
          // With no bytes read, err tells the cases apart: -1 is a cancel by the caller, another
          // nonzero value a read error, and 0 the end of the file.
          if (err == -1) throw TFailure{CAB_ERR_USER_ABORT, 0};
          if (err != 0) throw TFailure{CAB_ERR_READ, err};
          break;
        }
        total += n;
        // Checked again while reading, since the source may deliver more than the size measured at
        // the start.
        if (Current.Uncompressed + total > cab::kMaxFolderBytes) throw TFailure{CAB_ERR_TOO_LARGE, 0};
        if (Frame.size() == cab::kFrameSize) {
          const int64_t before = Current.DataBytes;
          PackFrame();
          // Progress is reported per full frame, with the packed size including the block header.
          // A partial last frame stays in Frame and is packed by a later file or by FlushFolder.
          if (Status && Status(0, static_cast<uint32_t>(Current.DataBytes - before), cab::kFrameSize, User) == -1)
            throw TFailure{CAB_ERR_USER_ABORT, 0};
        }
      }
    } catch (...) {
      // What was read stays in the folder's data without a file: the files added after it
      // still find their bytes at their offsets.
      Current.Uncompressed += total;
      throw;
    }
    // The size recorded is the number of bytes read, not the one found by seeking.
    file.Size = static_cast<uint32_t>(total);
    Current.Uncompressed += total;
    Files.push_back(file);
    if (FilePlaced) FilePlaced(&Params, Name, file.Size, 0, User);
  }

  // Writes the whole cabinet front to back. The folder and file records precede the data, so all
  // sizes and offsets are worked out before the output is opened. Success empties both lists, and
  // the next file added starts again at folder index 0.
  void FlushCabinet(TCabStatus Status) {
    FlushFolder();
    if (Folders.size() > 0xFFFF || Files.size() > 0xFFFF) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    std::vector<uint8_t> head(cab::kHeaderSize + cab::kFolderSize * Folders.size());
    std::size_t filesBytes = 0;
    for (const cab::CabFile& f : Files) filesBytes += cab::kFileSize + f.Name.size() + 1;
    const int64_t dataStart = static_cast<int64_t>(head.size() + filesBytes);
    int64_t at = dataStart;
    for (std::size_t i = 0; i < Folders.size(); ++i) {
      cab::CabFolder rec;
      // With dataStart at 200 and folders of 1000 and 500 bytes, the offsets are 200 and 1200, and
      // the cabinet size becomes 1700.
      rec.DataOffset = static_cast<uint32_t>(at);
      rec.DataCount = static_cast<uint16_t>(Folders[i].DataCount);
      rec.CompressionType = Folders[i].Type;
      rec.Store(head.data() + cab::kHeaderSize + cab::kFolderSize * i);
      at += Folders[i].DataBytes;
      // Tested after each addition, so the next folder's offset and the final cabinet size fit
      // their 32-bit fields.
      if (at > 0xFFFFFFFFll) throw TFailure{CAB_ERR_TOO_LARGE, 0};
    }
    cab::CabHeader h;
    h.CabinetSize = static_cast<uint32_t>(at);
    h.FilesOffset = static_cast<uint32_t>(head.size());
    h.FolderCount = static_cast<uint16_t>(Folders.size());
    h.FileCount = static_cast<uint16_t>(Files.size());
    h.SetId = Params.SetId;
    h.CabinetIndex = static_cast<uint16_t>(Params.CabinetNumber);
    h.Store(head.data());
    std::vector<uint8_t> files(filesBytes);
    std::size_t p = 0;
    for (const cab::CabFile& f : Files) {
      f.Store(files.data() + p);
      // The copied length includes the terminating null, matching the extra byte counted in
      // filesBytes.
      std::memcpy(files.data() + p + cab::kFileSize, f.Name.c_str(), f.Name.size() + 1);
      p += cab::kFileSize + f.Name.size() + 1;
    }
    // strnlen stops at the array's end if a text fills it without a null. Path and name are joined
    // as they are, so a directory in CabinetPath must bring its own trailing separator.
    std::string path(Params.CabinetPath, strnlen(Params.CabinetPath, sizeof Params.CabinetPath));
    path.append(Params.CabinetName, strnlen(Params.CabinetName, sizeof Params.CabinetName));
    int err = 0;
    const intptr_t out =
        Ops.Open(path.c_str(), CAB_OPEN_CREATE | CAB_OPEN_READWRITE | CAB_OPEN_BINARY, 0644, &err, User);
    if (out == -1) throw TFailure{CAB_ERR_OPEN, err};
    const TCloser closer{this, out};
    WriteAll(out, head.data(), head.size());
    if (!files.empty()) WriteAll(out, files.data(), files.size());
    std::vector<uint8_t> piece(kCopyPiece);
    for (TFolderOut& f : Folders) {
      // After packing, the handle stands at the end of the temporary file, so it is rewound before
      // copying.
      if (Ops.Seek(f.Temp, 0, CAB_SEEK_SET, &err, User) != 0) throw TFailure{CAB_ERR_READ, err};
      int64_t left = f.DataBytes;
      while (left > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(left, kCopyPiece));
        err = 0;
        const uint32_t n = Ops.Read(f.Temp, piece.data(), want, &err, User);
        if (n != want) throw TFailure{CAB_ERR_READ, err};
        WriteAll(out, piece.data(), n);
        left -= n;
        if (Status && Status(2, n, static_cast<uint32_t>(f.DataBytes), User) == -1)
          throw TFailure{CAB_ERR_USER_ABORT, 0};
      }
      // Each temporary file goes as soon as it is copied, which limits the disk space needed at
      // one time.
      DropTemp(f);
    }
    Folders.clear();
    Files.clear();
  }
};

TCloser::~TCloser() {
  int e = 0;
  F->Ops.Close(H, &e, F->User);
}

// Runs one step for an entry point and turns its outcome into 1 or 0 plus the error record. The
// entry points have C linkage, so no exception may pass on to their callers. A null context gives
// 0 with nothing recorded, as there is no record to reach.
template <class Step>
int Guarded(TFci* F, Step&& Body) {
  if (!F) return 0;
  if (F->Err) *F->Err = TCabErrorRecord{};
  try {
    Body();
    return 1;
  } catch (const TFailure& e) {
    F->Fail(e.Code, e.Type);
  } catch (const std::bad_alloc&) {
    F->Fail(CAB_ERR_MEMORY);
  } catch (...) {
    F->Fail(CAB_ERR_WRITE);
  }
  return 0;
}

}  // namespace

// Ops and Params are copied, so the caller's structures may go away after this call. Err is kept
// as a pointer and written by later calls, so it must stay valid while the context is in use.
// FilePlaced is later given the context's copy of Params, not the caller's.
CAB_EXPORT void* FCICreate(TCabErrorRecord* Err, TCabFilePlaced FilePlaced, const TCabFileOps* Ops,
                           TCabGetTempFile GetTempFile, TCabParameters* Params, void* User) {
  if (Err) *Err = TCabErrorRecord{};
  if (!Ops || !Params) {
    if (Err) *Err = {CAB_ERR_OPEN, EINVAL, 1};
    return nullptr;
  }
  auto* f = new (std::nothrow) TFci;
  if (!f) {
    if (Err) *Err = {CAB_ERR_MEMORY, 0, 1};
    return nullptr;
  }
  f->Err = Err;
  f->FilePlaced = FilePlaced;
  f->Ops = *Ops;
  f->GetTempFile = GetTempFile;
  f->Params = *Params;
  f->User = User;
  return f;
}

CAB_EXPORT int FCIAddFile(void* Context, const char* Source, const char* Name, int /*Execute*/,
                          TCabGetNextCabinet /*GetNextCabinet*/, TCabStatus Status, TCabGetOpenInfo GetOpenInfo,
                          uint16_t CompressionType) {
  auto* f = static_cast<TFci*>(Context);
  return Guarded(f, [&] { f->AddFile(Source, Name, Status, GetOpenInfo, CompressionType); });
}

CAB_EXPORT int FCIFlushFolder(void* Context, TCabGetNextCabinet /*GetNext*/, TCabStatus /*Status*/) {
  auto* f = static_cast<TFci*>(Context);
  return Guarded(f, [&] { f->FlushFolder(); });
}

CAB_EXPORT int FCIFlushCabinet(void* Context, int /*GetNextCabinet*/, TCabGetNextCabinet /*GetNext*/,
                               TCabStatus Status) {
  auto* f = static_cast<TFci*>(Context);
  return Guarded(f, [&] { f->FlushCabinet(Status); });
}

// Discards whatever was not flushed: the cabinet is written by FCIFlushCabinet alone, which must
// therefore come first.
CAB_EXPORT int FCIDestroy(void* Context) {
  auto* f = static_cast<TFci*>(Context);
  if (!f) return 0;
  delete f;
  return 1;
}
