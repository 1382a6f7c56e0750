// Shared vocabulary of the archive components: enumerations, sets and event signatures.
// Ordinals matter: settings and language files store values by name, and range tests
// on TArcType compare ordinals, so never reorder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// The packed DOS value that stands for "no date": 1980-01-01 00:01.
inline constexpr uint32_t DosDateFloor = 0x00210020;

// Root of everything that can be the Sender of an event.
class TObject {
 public:
  // Virtual, so that a component can be deleted through a TObject pointer, and so that a handler
  // can use dynamic_cast to find out what its Sender is.
  virtual ~TObject() = default;
};

// A small typed bit-set over an enumeration with at most 64 members.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  // Order and duplicates in the list make no difference, since including a member twice sets the
  // same bit. A value with an ordinal of 64 or more is left out silently.
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  // Takes the mask as it is. Bits that match no member of E are kept, and they count in Empty()
  // and in comparisons, so a mask from outside should be cut to the known members first.
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  // The member with ordinal n is bit n: {htLocal, htEnding} has ordinals 0 and 2 and gives 1 + 4 =
  // 5. Reordering the enumeration changes the meaning of masks already taken.
  constexpr uint64_t Bits() const { return FBits; }
  constexpr bool Contains(E e) const {
    const unsigned i = static_cast<unsigned>(e);
    // The range test must come first: shifting a 64-bit value by 64 or more is undefined in C++.
    // An ordinal that does not fit is reported as not contained.
    return i < 64 && ((FBits >> i) & 1u) != 0;
  }
  constexpr TSet& Include(E e) {
    const unsigned i = static_cast<unsigned>(e);
    // An ordinal past 63 is ignored, not reported. Returning the set itself lets calls be chained.
    if (i < 64) FBits |= uint64_t{1} << i;
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    const unsigned i = static_cast<unsigned>(e);
    // Clears the one bit and keeps the others; excluding a member that is not in the set changes
    // nothing.
    if (i < 64) FBits &= ~(uint64_t{1} << i);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  // Union, intersection and difference work on the whole mask and return a new set. With a = {0,
  // 1} and b = {1, 2}, a + b is 0b111, a * b is 0b010 and a - b is 0b001.
  friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.FBits | b.FBits); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.FBits & b.FBits); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.FBits & ~b.FBits); }
  friend constexpr bool operator==(TSet a, TSet b) { return a.FBits == b.FBits; }

 private:
  // Zero is the empty set, so a default-constructed set has no members.
  uint64_t FBits = 0;
};

// The ordinal is also the index into the display texts in Consts.cpp and into the names below, so
// a new type needs an entry at the same position in both tables. Ordinals 0 to 3 are states rather
// than formats; the formats run from atAce (4) to atZoo (37). Related types stand together, which
// is what range tests rely on: atZip to atZipMV is 33 to 36.
enum TArcType : uint8_t {
  atNA, atUnsupported, atFileOpenErr, atUnknown, atAce, atAceExe, atArc, atArcExe, atArj, atArjExe,
  atB64, atBh, atBhExe, atBz2, atCab, atCabExe, atGZip, atHA, atJar, atJarExe, atLha, atLhaExe,
  atLzh, atLzhExe, atMsGZ, atPak, atPakExe, atRar, atRarExe, atTar, atTarGz, atTarBz, atUUE,
  atZip, atZipExe, atZipDS, atZipMV, atZoo
};

// These enumerations are unscoped: their values share the enclosing scope and convert to integers
// by themselves. The prefixes keep the names apart, so a new value must not repeat one from
// another enumeration.
enum TCompressMethod : uint8_t {
  cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmFrozen7, cmMsZip, cmLzx, cmQuantum,
  cmUUEncode, cmXXEncode, cmBase64, cmTar, cmTarGz, cmTarBz, cmBz2, cmPPMDi
};

// Zero is emAes1_128, not emNone, which is 13. A zeroed variable therefore claims encryption, and
// code that means "not encrypted" has to set emNone explicitly. The emPk values repeat the order
// of the first six, seven higher: emAes2_256 is 5 and emPkAes2_256 is 12.
enum TEncryptionMethod : uint8_t {
  emAes1_128, emAes1_192, emAes1_256, emAes2_128, emAes2_192, emAes2_256, emZip_V2,
  emPkAes1_128, emPkAes1_192, emPkAes1_256, emPkAes2_128, emPkAes2_192, emPkAes2_256,
  emNone, emUnsupported
};

enum TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };

// The names table further down must follow this order, because a stored name is turned back into a
// value by its position there.
enum TStoredDirNames : uint8_t {
  sdNone, sdAbsolute, sdAbsoluteNoDrv, sdAbsoluteNoRoot, sdRelative, sdRelativeStoreStart,
  sdExplorer_Auto, sdExplorer_UserDefineDefaultDir
};

enum TDeflateType : uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
// Handlers of the file-exists events receive this by reference and write their choice back.
// omOverwrite is zero, so the code that raises the event should set the default it wants before
// the call.
enum TOverwriteMode : uint8_t { omOverwrite, omSkip };
enum TDateAttribute : uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TGZipExt : uint8_t { exNone, exAppendGZ, exUnderScore };
enum TvovSortOptions : uint8_t { soUnsort, soByName, soByType, soBySize, soByTime, soByPath };
enum TfsScanOptions : uint8_t { soScanDir, soScanDrvs };
// Used as members of THeaderTypeState, where htNone is an ordinary member with bit 6 (mask 64). A
// set that holds htNone is not Empty(), so test for it with Contains.
enum THeaderType : uint8_t { htLocal, htCentral, htEnding, htLocator, htEnding64, htSfx, htNone };
using THeaderTypeState = TSet<THeaderType>;
enum TStreamType : uint8_t { stMemory, stFile };
enum TCpuType : uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
enum TDeleteOptions : uint8_t { doFinal, doAllowUndo };
enum TRelativeDir : uint8_t { byItem, byList };

// fsZeroAttr takes bit 0 of the set, which moves the others up one place against the DOS attribute
// byte: fsReadOnly is mask 2 here but 1 in DOS, and fsDirectory is 32 here but 16 there. Convert
// member by member instead of copying the mask. A set holding fsZeroAttr is not the empty set
// either.
enum TvovFileAttribute : uint8_t {
  fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory, fsArchive,
  fsCompressed, fsEncrypted, fsReparsePoints
};
using TvovFileAttributes = TSet<TvovFileAttribute>;  // Bits() fits in 16 bits

// Compression level of the bzip2 writer, 1..9.
using TRangeTen = int;
// The type is a plain int, so the compiler does not enforce these bounds; code that accepts a
// level has to compare it with them.
inline constexpr TRangeTen RangeTenMin = 1;
inline constexpr TRangeTen RangeTenMax = 9;

// Three 32-bit words handled as one key. TOnGetPassword passes two of these by reference, one for
// the header and one for the data, so a handler can fill them in.
struct TSeedKeyRecord {
  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;
  // The defaulted comparison goes field by field, so records are equal when all three words agree.
  friend bool operator==(const TSeedKeyRecord&, const TSeedKeyRecord&) = default;
};

// The spelling is mixed, and it matters for stored names: EnumFromName finds "B64Decode" but
// returns nothing for "b64decode".
enum TDecodeMethod : uint8_t { uudecode, xxdecode, B64Decode };
enum TNextVolumeName : uint8_t { nvChangeFilename, nvChangeExt };
// Shares the st prefix with TStreamType, and both sit in the same scope, so their value names must
// stay distinct.
enum TSfxType : uint8_t { stAutoDetect, stThirdParty };
enum TCompressionType : uint8_t { ctStore, ctMsZip, ctLzx };

// Display name of an archive type as the listing shows it (10 characters; atNA has 11 and
// atMsGZ ends with a tab). Out-of-range values give an empty text.
std::string_view ArcTypeDisplayName(TArcType t);

// Names of enumeration values, for settings and language files that store values by name.
template <class E>
struct TEnumNames;

// Specializes TEnumNames for one enumeration. Count comes from the number of strings, not from the
// enumeration, so a forgotten string is not noticed here: it shifts the names after it by one and
// leaves the last value without a name. The static constexpr members are implicitly inline, so the
// header can be included in many source files. The macro ends with its own semicolon, so its uses
// have none.
#define QP_ENUM_NAMES(E, ...)                                        \
  template <>                                                        \
  struct TEnumNames<E> {                                             \
    static constexpr std::string_view Names[] = {__VA_ARGS__};       \
    static constexpr std::size_t Count = std::size(Names);           \
  };

// The strings stand in the order of the enumerators. They are also what settings and language
// files contain, so changing a spelling makes values stored under the old one unreadable.
QP_ENUM_NAMES(TArcType, "atNA", "atUnsupported", "atFileOpenErr", "atUnknown", "atAce", "atAceExe",
              "atArc", "atArcExe", "atArj", "atArjExe", "atB64", "atBh", "atBhExe", "atBz2", "atCab",
              "atCabExe", "atGZip", "atHA", "atJar", "atJarExe", "atLha", "atLhaExe", "atLzh",
              "atLzhExe", "atMsGZ", "atPak", "atPakExe", "atRar", "atRarExe", "atTar", "atTarGz",
              "atTarBz", "atUUE", "atZip", "atZipExe", "atZipDS", "atZipMV", "atZoo")
QP_ENUM_NAMES(TCompressMethod, "cmStore", "cmDeflate", "cmFuse", "cmFrozen5", "cmFrozen6",
              "cmFrozen7", "cmMsZip", "cmLzx", "cmQuantum", "cmUUEncode", "cmXXEncode", "cmBase64",
              "cmTar", "cmTarGz", "cmTarBz", "cmBz2", "cmPPMDi")
QP_ENUM_NAMES(TEncryptionMethod, "emAes1_128", "emAes1_192", "emAes1_256", "emAes2_128",
              "emAes2_192", "emAes2_256", "emZip_V2", "emPkAes1_128", "emPkAes1_192",
              "emPkAes1_256", "emPkAes2_128", "emPkAes2_192", "emPkAes2_256", "emNone",
              "emUnsupported")
QP_ENUM_NAMES(TSwitch, "swAdd", "swRefresh", "swMove", "swDelete", "swRead")
QP_ENUM_NAMES(TStoredDirNames, "sdNone", "sdAbsolute", "sdAbsoluteNoDrv", "sdAbsoluteNoRoot",
              "sdRelative", "sdRelativeStoreStart", "sdExplorer_Auto",
              "sdExplorer_UserDefineDefaultDir")
QP_ENUM_NAMES(TDeflateType, "dtDeflateS", "dtDeflateF", "dtDeflateN", "dtDeflateX")
QP_ENUM_NAMES(TOverwriteMode, "omOverwrite", "omSkip")
QP_ENUM_NAMES(TDateAttribute, "daFileDate", "daSysDate", "daMaxFileDate")
QP_ENUM_NAMES(TGZipExt, "exNone", "exAppendGZ", "exUnderScore")
QP_ENUM_NAMES(TvovSortOptions, "soUnsort", "soByName", "soByType", "soBySize", "soByTime",
              "soByPath")
QP_ENUM_NAMES(TfsScanOptions, "soScanDir", "soScanDrvs")
QP_ENUM_NAMES(THeaderType, "htLocal", "htCentral", "htEnding", "htLocator", "htEnding64", "htSfx",
              "htNone")
QP_ENUM_NAMES(TStreamType, "stMemory", "stFile")
QP_ENUM_NAMES(TCpuType, "cptAuto", "cpt80286", "cpt80386", "cpt80486")
QP_ENUM_NAMES(TDeleteOptions, "doFinal", "doAllowUndo")
QP_ENUM_NAMES(TRelativeDir, "byItem", "byList")
QP_ENUM_NAMES(TvovFileAttribute, "fsZeroAttr", "fsReadOnly", "fsHidden", "fsSysFile", "fsVolumeID",
              "fsDirectory", "fsArchive", "fsCompressed", "fsEncrypted", "fsReparsePoints")
QP_ENUM_NAMES(TDecodeMethod, "uudecode", "xxdecode", "B64Decode")
QP_ENUM_NAMES(TNextVolumeName, "nvChangeFilename", "nvChangeExt")
QP_ENUM_NAMES(TSfxType, "stAutoDetect", "stThirdParty")
QP_ENUM_NAMES(TCompressionType, "ctStore", "ctMsZip", "ctLzx")
#undef QP_ENUM_NAMES

// "atZip" for atZip; empty for a value outside the enumeration.
template <class E>
constexpr std::string_view EnumName(E value) {
  // The value becomes an index, and the bound is checked before the table is read, so a number
  // cast to E from outside gives an empty text instead of a read past the end.
  const auto i = static_cast<std::size_t>(value);
  return i < TEnumNames<E>::Count ? TEnumNames<E>::Names[i] : std::string_view{};
}

// The value of a stored name (exact spelling); nothing for an unknown name.
template <class E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
  // A linear search whose index is the value: "atTar" matches at position 29 and gives atTar. This
  // works because the enumerators have no explicit numbers and so count up from 0 without gaps.
  for (std::size_t i = 0; i < TEnumNames<E>::Count; ++i)
    if (TEnumNames<E>::Names[i] == name) return static_cast<E>(i);
  // An unknown name is kept apart from the value with ordinal 0; the caller chooses the default.
  return std::nullopt;
}

// Event signatures. Sender is always the component; reference arguments are written back by
// the handler ("var" arguments).
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TOnActivate = std::function<void(TObject* Sender)>;
using TOnBegin = std::function<void(TObject* Sender, const std::string& FileName, int Count, bool& Extract)>;
using TOnEnd = std::function<void(TObject* Sender, const std::string& FileName, bool CRC_PASS)>;
using TOnError = std::function<void(TObject* Sender, const std::string& FileName,
                                    const std::string& ExtendedMsg, const std::string& VolumeID,
                                    int ECode)>;
using TOnElapsedTime = std::function<void(TObject* Sender, float ElapsedTime)>;
using TOnProgress = std::function<void(TObject* Sender, uint8_t ByFile, uint8_t ByArchive)>;
using TOnExcludeFile = std::function<void(TObject* Sender, const std::string& FileName)>;
using TUnBase_OnFileExists = std::function<void(TObject* Sender, const std::string& FileName,
                                                std::string& NewFileName, TOverwriteMode& OverwriteMode)>;
using TOnFileExists = std::function<void(TObject* Sender, const std::string& FileName,
                                         TDateTime FileDate, TOverwriteMode& OverwriteMode)>;
using TOnRenameFile = std::function<void(TObject* Sender, const std::string& FileName, std::string& NewFileName)>;
using TOnGetPassword = std::function<void(TObject* Sender, const std::string& FileName, std::string& Password,
                                          TSeedKeyRecord& HeaderKeys, TSeedKeyRecord& DataKeys,
                                          bool& TryAgain)>;
using TOnNextVolume = std::function<void(TObject* Sender, std::string& VolumeName, int VolumeID,
                                         bool FExists, bool& Cancel)>;
using TOnGetZipFirstDisk = std::function<void(TObject* Sender, bool& Cancel)>;
using TOnGetZipLastDisk = std::function<void(TObject* Sender, bool& Cancel)>;
using TOnGetZipNextDisk = std::function<void(TObject* Sender, const std::string& VolumeName, bool& Cancel)>;
using TOnInsertDisk = std::function<void(TObject* Sender, const std::string& VolumeName, bool& Cancel)>;
using TOnDiskError = std::function<void(TObject* Sender, bool& Abort)>;
using TOnClearDisk = std::function<void(TObject* Sender, const std::string& Drive, int64_t RequiredSpace,
                                        int64_t FreeSpace, int64_t TotalSpace, bool& Cancel)>;
using TOnLimitedUser = std::function<void(TObject* Sender, const std::string& ProtectedDir,
                                          std::string& UserDir, bool& Cancel)>;
using TOnCorruptZipHeader = std::function<void(TObject* Sender, THeaderTypeState HeadFlag, bool& Cancel)>;
using TOnChangeArchive = std::function<void(TObject* Sender, const std::string& ArchiveName, TArcType ArcType)>;
using TOnNestedTarFile = std::function<void(TObject* Sender, const std::string& FileName, bool& doUnTar)>;
using TOnGetOutFilename = std::function<void(TObject* Sender, std::string& FileName)>;
using TOnCreateDirectory = std::function<void(TObject* Sender, const std::string& Directory, bool CreateDirectory)>;
using TOnDeleteFile = std::function<void(TObject* Sender, const std::string& FileName, int Count, int MaxCount)>;
using TOnNonWriteableArchive = std::function<void(TObject* Sender, const std::string& ArchiveFile, bool& WriteToFile)>;
using TOnRead = std::function<void(TObject* Sender, int64_t Offset, int Filenum)>;
using TOnReadFile = std::function<void(TObject* Sender, const std::string& FileName)>;
using TOnRecurseDir = std::function<void(TObject* Sender, const std::string& Directory)>;
using TOnRemoveTempfile = std::function<void(TObject* Sender, const std::string& FileName)>;
using TOnRenameDupeFile = std::function<void(TObject* Sender, const std::string& FileName,
                                             std::string& NewFileName, bool& Rename)>;
using TOnReplaceFile = std::function<void(TObject* Sender, const std::string& FileName,
                                          const std::string& NewFileName, TDateTime Date,
                                          TDateTime NewDate, int64_t FileSize, int64_t NewFileSize,
                                          int Attr, int NewAttr, bool& Replace)>;
using TOnScanFileEvent = std::function<void(TObject* Sender, const std::string& FileName, int FilesCount,
                                            int64_t FilesSize)>;
using TOnFilename = std::function<void(TObject* Sender, const std::string& InFilename,
                                       const std::string& OutFilename)>;
using TOnTotals = std::function<void(TObject* Sender, int64_t UnpackSize, int64_t PackSize, int Ratio,
                                     int NumFiles)>;
using TTmpFileMoveBegin = std::function<void(TObject* Sender, const std::string& Archive,
                                             const std::string& TempFileName, bool& Cancel)>;
using TOnIntegrityBegin = std::function<void(TObject* Sender, const std::string& FileName)>;
using TOnIntegrityEnd = std::function<void(TObject* Sender, const std::string& FileName)>;
using TOnIntegrityStatus = std::function<void(TObject* Sender, const std::string& FileName, bool PassFail)>;
