// The 7-Zip driver: turns the switches of TArchiverOptions into 7-Zip commands for extract,
// test, add and delete and runs them through the library libqp7z.so (entries "SevenZip",
// "SevenZipOpenArchive", ...), which drives the 7zz program; makes self-extractors by joining
// the 7-Zip console module and an archive; and answers whether the library can open a file.
#pragma once

#include <string>

#include "engine/outside/Archiver.h"

class TSevenZip32 : public TArchiver {
 public:
  // Loads the library (ENoArchiverDLL when it cannot be loaded).
  TSevenZip32();
  ~TSevenZip32() override;

  // The process-wide library object: created and loaded when missing.
  void LoadDLL() override;
  // Frees the process-wide library object (entries forgotten, library unloaded).
  void FreeDLL() override;
  TCustomArchiverDll* GetArchiverDll() override;

  // Joins the self-extractor module and the archive into "<archive>.run" (in Folder when
  // given), made executable. Returns 0; raises when it cannot.
  int MakeSfx(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
              const std::string& Folder, const TArchiverOptions& Options) override;

  TArchiverCommand BuildExtractCommand(const std::string& Archive, bool UseResponseFile,
                                       const std::vector<std::string>& Names, const std::string& Folder,
                                       const TArchiverOptions& Options) override;
  TArchiverCommand BuildPackCommand(const std::string& Archive, bool UseResponseFile,
                                    const std::vector<std::string>& Names, const std::string& Folder,
                                    const TArchiverOptions& Options) override;
  TArchiverCommand BuildDeleteCommand(const std::string& Archive, bool UseResponseFile,
                                      const std::vector<std::string>& Names, const std::string& Folder,
                                      const TArchiverOptions& Options) override;

  // The command of Letter ("x", "a", "d") in the fixed token order; "x" becomes "e" when
  // switch x is 0 and any letter becomes "t" when jso is 10.
  TArchiverCommand BuildCommand(const std::string& Letter, const std::string& Archive, bool UseResponseFile,
                                TResFileUse Use, const std::vector<std::string>& Names, const std::string& Folder,
                                const TArchiverOptions& Options);

  // Where MakeSfx looks for the module: the "sfx" folder beside the program, then the
  // console module of the 7-Zip package. Tests may name other places.
  static std::vector<std::string>& SfxModuleCandidates();
};

// True when the 7-Zip library opens the file for listing; never raises.
bool CanSevenZipOpen(const std::string& FileName);
