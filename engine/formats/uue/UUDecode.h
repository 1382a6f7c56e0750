// The text decoder: restores the files encoded in uuencoded, xxencoded and Base64 text files,
// including sets split over several text files and mail messages with several attachments.
//
// What it reads, per encoded file: a "begin" line (mode digits and the name; "begin-base64"
// for Base64 with a "====" end line), optionally preceded by a "table" or "charmap" line that
// supplies the alphabet, or a MIME part whose headers (in any order, folded or not) say
// "Content-Transfer-Encoding: base64" and name the file (Content-Disposition filename,
// RFC 2231 forms included, else the Content-Type name). Mail headers and text before the start
// are passed over for up to MaxHeaderLines lines (counted afresh after each MIME boundary).
// UU and XX are told apart by the data: a full line starts with "M" (UU) or "h" (XX); a short
// first line is placed by which alphabet its characters and length fit.
//
// The data ends at a line that is "end" alone, at "====" (Base64 after "begin-base64") or at
// a MIME boundary; a bare MIME part ends with the input. Every further encoded file in the
// input is decoded in turn. An encoding that stops without its end line continues in the next
// volume (x.uue, x.uu1, x.uu2, ... by NextVolumeName, confirmed through OnNextVolume); a part
// of a split zip set whose encoding is complete is followed by the next part file when that is
// present.
//
// Names from begin lines and MIME headers are outside input: only their last path component
// is kept, and absolute names and names with ".." are refused (25245) and their data passed
// over. Damaged data (characters outside the alphabet, a cut Base64 group) fails the file
// (OnEnd False, 25151); data without its end line reports 25178 and fails the file too.
#pragma once

#include <cstdint>
#include <string>

#include "engine/read/UnBase.h"

class TArcDir;

class TUUDecode : public TUnBase {
 public:
  TUUDecode();
  ~TUUDecode() override;

  // B64Decode reads the data lines after a "begin" line as Base64; the other values let the
  // data tell UU from XX. A run sets it per file from what the file says and restores the
  // value given here at the start of every file and at the end of the run.
  TDecodeMethod Algorithm() const { return FAlgorithm; }
  void SetAlgorithm(TDecodeMethod Value) { FAlgorithm = FUserAlgorithm = Value; }
  int MaxHeaderLines() const { return FMaxHeaderLines; }
  void SetMaxHeaderLines(int Value) { FMaxHeaderLines = Value < 1 ? 1 : Value; }
  TNextVolumeName NextVolumeName() const { return FNextVolumeName; }
  void SetNextVolumeName(TNextVolumeName Value) { FNextVolumeName = Value; }
  bool VolumeLongFilenames() const { return FVolumeLongFilenames; }
  void SetVolumeLongFilenames(bool Value) { FVolumeLongFilenames = Value; }
  // Kept (at most 10); nothing reads it.
  uint8_t VolumeStartNum() const { return FVolumeStartNum; }
  void SetVolumeStartNum(uint8_t Value) { FVolumeStartNum = Value > 10 ? 10 : Value; }

  void ExtractAll(TStream* Stream, int Arg) override;

 private:
  struct TRun;
  // One encoded file from its header on, with its continuation volumes. False when the run
  // must end (cancel, a volume that cannot be read, a full disk).
  bool DecodeAll(TRun& Run);
  // Fires OnEnd for the file just closed; Damaged adds 25151.
  void EndFile(const std::string& Name, bool Intact, bool Damaged);

  TDecodeMethod FAlgorithm = uudecode;
  TDecodeMethod FUserAlgorithm = uudecode;
  int FMaxHeaderLines = 100;
  TNextVolumeName FNextVolumeName = nvChangeExt;
  bool FVolumeLongFilenames = false;
  uint8_t FVolumeStartNum = 0;
};

// The directory-reader start step of atUUE and atB64, which lists the whole input: every
// encoded file is one entry (its name as found, its encoded and decoded sizes, the text
// file's date, offset of its header line).
void UUEncodedDirStart(TArcDir& Dir);

// The name an encoded file is written under: the last component of Stored ("\" counts as a
// separator). Names that are absolute or hold ".." are returned as they are, for the
// extraction driver to refuse; empty when nothing usable is left.
std::string EncodedOutputName(const std::string& Stored);
