// The text encoder: turns one file into a 7-bit text file in uuencode, xxencode or Base64, with
// a header, the encoded lines and a trailer; splits its output over several text files of a
// given size, and encodes every part of a split zip set in one run.
//
// Output layouts (UU and XX lines end with CR LF, Base64 lines with LF so that base64 -d takes
// the body as it stands):
//   UU, XX        tag line, empty line, [table lines], "begin 644 name", data lines, the closing
//                 line, "end", "N bytes" [, "encoded into N file(s)"]
//   Base64, MIME  a bare MIME part: Content-Type, Content-Transfer-Encoding, Content-Disposition
//                 and a Content-Description carrying the tag line, an empty line, the data
//                 lines and nothing after them, so that mail readers take it as one part
//   Base64, plain tag line, empty line, [table lines], "begin-base64 664 name", data lines,
//                 "====", "N bytes" [, "encoded into N file(s)"]
// A run that writes continuation files, or encodes a split zip set, uses the plain Base64
// form. Each part of a split zip set becomes a complete encoding of its own (its own begin
// and end lines, mode 644), so that every output file decodes with the standard tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/write/CompBase.h"

class TStream32;
class TTempFileStream;

// The MIME content type of a file by its extension (upper-cased, compared on its first four
// characters with the dot): ".HTM" text/html, ".TXT", ".GIF", ".JPG", ".AIF", ".AU"/".SND",
// ".AVI", ".RTF", else application/octet-stream.
std::string MimeContentType(const std::string& FileName);

class TUUEncode : public TCompBase {
 public:
  TUUEncode();
  ~TUUEncode() override;

  // The input file. Also sets OutFilename (the input without its extension, plus DefaultExt),
  // forces ArcType to atUUE and clears the cancel flag. Used as given: no extension is added.
  void SetArchiveFile(const std::string& Value) override;
  // Any value becomes atUUE (during a run the field holds the input's detected type).
  void SetArcType(TArcType Value) override;

  const std::string& OutFilename() const { return FOutFilename; }
  // A name whose file part has no "." gets DefaultExt; "." alone clears the name.
  void SetOutFilename(const std::string& Value);
  // cmUUEncode, cmXXEncode or cmBase64; other values are ignored.
  void SetCompressMethod(TCompressMethod Value) { TCompBase::SetCompressMethod(Value); }
  // As the writer base (dot added, four characters, lower case), ArchiveFile untouched.
  void SetDefaultExt(const std::string& Value);
  // 0: one output file; n > 0: every output file holds 16 x n lines, counted from 3.
  int KBytesPerVolume() const { return FKBytesPerVolume; }
  void SetKBytesPerVolume(int Value) { FKBytesPerVolume = Value < 0 ? 0 : Value; }
  // Writes the alphabet into the header (not into a MIME part, whose headers come first).
  bool WriteTableToFile() const { return FWriteTableToFile; }
  void SetWriteTableToFile(bool Value) { FWriteTableToFile = Value; }
  // Base64 only: a bare MIME part (true) or the plain "begin-base64" form (false).
  bool WriteMimeHeaders() const { return FWriteMimeHeaders; }
  void SetWriteMimeHeaders(bool Value) { FWriteMimeHeaders = Value; }
  // Inputs (the file and the parts of a split zip set) opened without waiting and only as
  // regular files (platform::OpenFileForReading), for a file the user picked: a named pipe
  // would hold the open until a writer comes, a device such as /dev/zero never ends. Any
  // other input is ERR_OPENING_FILE. Off: opened as every archive is.
  bool InputFilesOnly() const { return FInputFilesOnly; }
  void SetInputFilesOnly(bool Value) { FInputFilesOnly = Value; }

  // (Sender, OutFilename, the existing file's date, var OverwriteMode) when the output exists
  // and OverwriteMode is omSkip.
  TOnFileExists OnFileExists;

  // The run: checks, then encodes ArchiveFile into OutFilename (DoCompress). Returns 1 when
  // the output was written, 0 otherwise.
  int Compress() override;

 protected:
  void DoCompress(TCompressHeaderList& HeaderList) override;
  int LocalHeaderSize() override { return 0; }

 private:
  struct TRun;
  // Writes one complete run from the open input; false when an error ended it.
  bool EncodeFile(TRun& Run);
  // Encodes lines until the input ends (true) or the file's line budget is used (false).
  bool EncodeLines(TRun& Run);
  // Header lines of the first output file.
  void WriteHeader(TRun& Run, const std::string& Name);
  // The data's closing lines and the byte count; the "encoded into" line when Last.
  void WriteTrailer(TRun& Run, bool Last);
  // Finishes the current output (dated with the input's date unless Last) and starts the
  // continuation file Number with its "part" and "begin" lines.
  void StartContinuation(TRun& Run, const std::string& BeginName);
  void CommitOutput(TRun& Run, bool DateIt);
  // Appends text to the output, writing out what was collected when it would not fit.
  void Put(TRun& Run, const std::string& Text);
  bool OpenVolume(TRun& Run, const std::string& Name);
  // The input stream of Name (its Handle is -1 when it cannot be opened).
  std::unique_ptr<TFileStream32> OpenInput(const std::string& Name) const;

  std::string FOutFilename;
  int FKBytesPerVolume = 0;
  bool FWriteTableToFile = false;
  bool FWriteMimeHeaders = true;
  bool FInputFilesOnly = false;
  bool FWritten = false;
};
