// The ACE extractor: tests and extracts ACE archives through the ACE reading library
// libunace.so, loaded for each run and freed after it. Before handing the archive over, the
// component walks its headers itself (counting the matching entries, their sizes and the
// newest date, and making the folders that hold no files). The library hands back each entry's
// decoded bytes through its callbacks; they go through the engine's own output routine, so
// files are written by the extraction driver's safe writer and tested entries get a CRC
// verdict. Enciphered entries cannot be deciphered here and are reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/read/UnBase.h"
#include "platform/archiverapi/UnaceApi.h"

class TUnACE : public TUnBase {
 public:
  TUnACE();
  ~TUnACE() override;

  void ExtractAll(TStream* Stream, int Arg) override;
  // The counting pass over one volume (Clear: a new run); true when it could be walked.
  bool ReadAceDirectory(const std::string& ArchiveName, bool Clear = true);
  // End of an entry: date and attributes, OnEnd or 25151.
  void EndEntry(bool CrcCorrect, uint32_t Attributes);

  // The library's callbacks (one component at a time per process).
  int InfoCallback(const tACEInfoCallbackProcStruc& Info);
  int RequestCallback(tACERequestCallbackProcStruc& Request);
  int StateCallback(const tACEStateCallbackProcStruc& State);

 private:
  int Run(bool Extracting);
  void BeginEntry(const tACEFileData& File, int Operation);

  bool FMatched = false;
  std::string FFileList;
  uint32_t FEntryTime = 0;
  uint32_t FEntryAttr = 0;
  uint64_t FEntryDone = 0;
  uint64_t FEntrySize = 0;
  int FEntryCount = 0;
  uint64_t FUnpackedTotal = 0;
  TUnBaseOutput FOutput;
  std::vector<char> FComment;
};
