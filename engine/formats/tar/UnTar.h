// The tar extractor and the step that extracts a tar archive a gzip or bzip2 extractor has
// just written. Entries are listed first (names that pass the masks), then extracted in
// order: files, folders, symbolic links and hard links. Links are made only when they stay
// inside the target folder; a hard link names a file this run extracted before it (a link to
// a symbolic link of the run is made again as a symbolic link, checked from its own place).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/formats/tar/TarHeader.h"
#include "engine/read/UnBase.h"

class TUnTar : public TUnBase {
 public:
  TUnTar();
  ~TUnTar() override;

  // Lists the entries that match the masks, then extracts (or tests) them.
  void ExtractAll(TStream* Stream, int Arg) override;

  // One listed entry.
  struct TListed {
    std::string Name;      // as this host spells it
    std::string LinkName;
    char Type = TarTypeFile;
    int64_t Size = 0;
    uint32_t Mode = 0;
    int64_t MTime = 0;
    uint32_t DosDate = 0;  // MTime packed, local
    int64_t DataPos = 0;
    uint32_t Attributes = 0;  // 16 folder, 128 other
    // A sparse file: Size counts its stored pieces, from PiecesPos; RealSize is its length.
    bool Sparse = false;
    bool SparseBad = false;
    int64_t RealSize = 0;
    int64_t PiecesPos = 0;
    std::vector<TTarSparsePiece> SparseMap;
  };

  // Lists the entries; returns their count. A damaged header ends the list (25114).
  int ScanArchive(TStream& Stream);
  void ExtractListed(TStream& Stream, int Mode);
  void ExtractEntry(TStream& Stream, int Mode, const TListed& Entry);
  // The entries the last run listed (those the masks wanted), extracted or not.
  int ListedCount() const { return FListedCount; }

 private:
  bool MakeHardLink(const std::string& TargetOutput);
  // Writes a sparse file's pieces at their places; false when the data ends early or the
  // file cannot be made its length.
  bool UnstoreSparse(TStream& Stream, TUnBaseOutput& Output, const TListed& Entry);
  // The output is a file on disk written as it is: a sparse file's gaps stay holes in it.
  bool LeavesHoles(const TUnBaseOutput& Output) const;
  // Count zero bytes of a sparse file: passed over in a file on disk, written elsewhere.
  bool WriteHole(TUnBaseOutput& Output, int64_t Count);
  std::vector<TListed> FListed;
  int FListedCount = 0;
  // Symbolic links this run made: output name -> link text.
  std::map<std::string, std::string> FLinksMade;
};

// Extracts (modes 0 and 10) or tests (6 and 7) the tar archive TarFile, the file of the private
// temporary folder that holds what Caller (a gzip or bzip2 extractor) decoded, with Caller's
// settings and events; OnEndHandler is the handler each inner entry ends with. Returns the
// inner run's count, and in Listed the number of tar entries the masks wanted; the caller keeps
// the file and makes it the output only when none was wanted (entries skipped or failed leave
// no tar behind).
int ExtractNestedTar(TDecompressClass& Caller, int Mode, const TOnEnd& OnEndHandler, const std::string& TarFile,
                     int* Listed = nullptr);

