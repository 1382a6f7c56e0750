/*
 * Holds one table of archive formats, each row tying archive types and written extensions to the
 * factories for an extractor, a writer and a directory walk. Lookups go two ways: by detected type
 * when reading, and by the archive name's ending when writing. The rows are built once, on the
 * first lookup, and then shared read-only. Readers reach them through a small adapter that is
 * installed during static initialisation, before main runs. A null factory in a row means the
 * format lacks that ability here, so code that takes a row must test the pointer before calling
 * it.
 */
#include "engine/formats/Formats.h"

#include <algorithm>

#include "engine/base/Gbls.h"
#include "engine/formats/bh/BlakHole.h"
#include "engine/formats/bh/UnBH.h"
#include "engine/formats/arc/UnArc.h"
#include "engine/formats/arj/UnArj.h"
#include "engine/formats/ace/AceDir.h"
#include "engine/formats/ace/UnACE2.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/bzip2/BZipDir.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/formats/cab/CabDir.h"
#include "engine/formats/ha/HaDir.h"
#include "engine/formats/msgz/MsGzDir.h"
#include "engine/formats/gzip/GZip.h"
#include "engine/formats/gzip/GZipDir.h"
#include "engine/formats/gzip/UnGZip.h"
#include "engine/formats/lha/Lha.h"
#include "engine/formats/lha/UnLha.h"
#include "engine/formats/tar/Tar.h"
#include "engine/formats/tar/TarBZ.h"
#include "engine/formats/tar/TarDir.h"
#include "engine/formats/tar/TarGZ.h"
#include "engine/formats/tar/UnTar.h"
#include "engine/formats/uue/UUDecode.h"
#include "engine/formats/uue/UUEncode.h"
#include "engine/formats/zoo/UnZoo.h"
#include "engine/formats/zip/Jar.h"
#include "engine/formats/zip/UnZIP.h"
#include "engine/formats/zip/Zip.h"
#include "engine/formats/zip/ZipDir.h"
#include "engine/formats/cab/MakeCab.h"
#include "engine/formats/cab/UnCab.h"
#include "engine/formats/rar/UnRar.h"
#include "engine/read/ArcDir.h"

namespace {

// Each instantiation is an ordinary function without state, so its address fits TExtractorFactory.
// T must be default-constructible; a class that needs settings gets its own factory, as MakeUnZip
// does.
template <class T>
std::unique_ptr<TUnBase> MakeExtractor() {
  return std::make_unique<T>();
}

template <class T>
std::unique_ptr<TCompBase> MakeWriter() {
  return std::make_unique<T>();
}

std::unique_ptr<TUnBase> MakeUnZip() {
  auto x = std::make_unique<TUnZip>();
  x->SetZipCmntBufSize(32000);
  return x;
}

std::unique_ptr<TUnBase> MakeUnJar() {
  auto x = std::make_unique<TUnJar>();
  x->SetZipCmntBufSize(32000);
  return x;
}

// A tar archive a .bz2 file held is extracted by the tar extractor.
std::unique_ptr<TUnBase> MakeUnBZip() {
  auto x = std::make_unique<TUnBZip>();
  // The lambda captures nothing and works on the Owner it is handed, so OutputMode and OnEnd are
  // read when the nested tar is extracted, not when the extractor is created.
  x->NestedTarExtract = [](TUnBZip& Owner, const std::string& TarFile, int& Listed) {
    return ExtractNestedTar(Owner, Owner.OutputMode(), Owner.OnEnd, TarFile, &Listed);
  };
  return x;
}

// The text encoder's four forms, one row each so that the written extension chooses it.
template <TCompressMethod Method, bool Mime>
std::unique_ptr<TCompBase> MakeTextEncoder() {
  // Method and Mime are template arguments because a row stores a bare function pointer, which
  // cannot carry values. The b64 and mime rows share cmBase64 and differ only in Mime.
  auto x = std::make_unique<TUUEncode>();
  x->SetCompressMethod(Method);
  x->SetWriteMimeHeaders(Mime);
  return x;
}

// A walk over steps that keep nothing between headers.
template <const TArcDirSteps& Steps>
std::unique_ptr<TArcDirWalk> StepsWalk() {
  return std::make_unique<TStepsWalk>(Steps);
}

// These need static storage, since StepsWalk takes them by reference as a template argument. The
// uuencoded set has a start step but no header step.
const TArcDirSteps kLhaSteps{LhaDirStart, LhaDirHeader};
const TArcDirSteps kBhSteps{BhDirStart, BhDirHeader};
const TArcDirSteps kUueSteps{UUEncodedDirStart, nullptr};

using TExtractorFactory = std::unique_ptr<TUnBase> (*)();
using TWriterFactory = std::unique_ptr<TCompBase> (*)();
using TWalkFactory = std::unique_ptr<TArcDirWalk> (*)();

// Arguments are positional, so a row that sets NestedArchives must also spell out Encrypts, as
// bzip2 and gzip do with "false, true".
TFormatInfo Row(const char* Name, std::vector<TArcType> Types, TExtractorFactory Extractor, TWriterFactory Writer,
                TWalkFactory Walk, std::vector<std::string> Extensions, bool Encrypts = false,
                bool NestedArchives = false) {
  TFormatInfo f;
  f.Name = Name;
  f.Types = std::move(Types);
  f.CreateExtractor = Extractor;
  f.CreateWriter = Writer;
  f.CreateDirWalk = Walk;
  f.WriteExtensions = std::move(Extensions);
  f.Encrypts = Encrypts;
  f.NestedArchives = NestedArchives;
  return f;
}

// No type and no extension appears in two rows, so row order does not affect a lookup; keep that
// when adding one. Extensions must be lower case with their leading dot, because they are compared
// with a lowered name. The xxe, b64 and mime rows have no types and are reached by extension only;
// atB64 belongs to the uue row.
std::vector<TFormatInfo> BuildTable() {
  return {
      Row("zip", {atZip, atZipExe, atZipDS, atZipMV}, MakeUnZip, MakeWriter<TZip>, NewZipDirWalk, {".zip"}, true),
      Row("jar", {atJar, atJarExe}, MakeUnJar, MakeWriter<TJar>, NewZipDirWalk, {".jar"}, true),
      Row("bzip2", {atBz2}, MakeUnBZip, MakeWriter<TBZip>, StepsWalk<BZipDirSteps>, {".bz2"}, false, true),
      Row("tar", {atTar}, MakeExtractor<TUnTar>, MakeWriter<TTar>, StepsWalk<TarDirSteps>, {".tar"}),
      Row("gzip", {atGZip}, MakeExtractor<TUnGZip>, MakeWriter<TGZip>, StepsWalk<GZipDirSteps>, {".gz"}, false, true),
      Row("tar.gz", {atTarGz}, nullptr, MakeWriter<TTarGZ>, nullptr, {".tgz", ".tar.gz"}),
      Row("tar.bz2", {atTarBz}, nullptr, MakeWriter<TTarBZ>, nullptr, {".tbz", ".tbz2", ".tar.bz2"}),
      Row("lha", {atLha, atLhaExe, atLzh, atLzhExe}, MakeExtractor<TUnLha>, MakeWriter<TLha>, StepsWalk<kLhaSteps>,
          {".lzh", ".lha"}),
      Row("bh", {atBh, atBhExe}, MakeExtractor<TUnBh>, MakeWriter<TBlakHole>, StepsWalk<kBhSteps>, {".bh"}, true),
      Row("cab", {atCab, atCabExe}, MakeExtractor<TUnCab>, MakeWriter<TMakeCab>, NewCabDirWalk, {".cab"}),
      Row("arc", {atArc, atArcExe, atPak, atPakExe}, MakeExtractor<TUnArc>, nullptr, StepsWalk<ArcDirSteps>, {}),
      Row("arj", {atArj, atArjExe}, MakeExtractor<TUnARJ>, nullptr, StepsWalk<ArjDirSteps>, {}),
      Row("zoo", {atZoo}, MakeExtractor<TUnZoo>, nullptr, StepsWalk<ZooDirSteps>, {}),
      Row("uue", {atUUE, atB64}, MakeExtractor<TUUDecode>, MakeTextEncoder<cmUUEncode, false>, StepsWalk<kUueSteps>,
          {".uue"}),
      Row("xxe", {}, nullptr, MakeTextEncoder<cmXXEncode, false>, nullptr, {".xxe"}),
      Row("b64", {}, nullptr, MakeTextEncoder<cmBase64, false>, nullptr, {".b64"}),
      Row("mime", {}, nullptr, MakeTextEncoder<cmBase64, true>, nullptr, {".mim"}),
      Row("rar", {atRar, atRarExe}, MakeExtractor<TUnRar>, nullptr, StepsWalk<RarDirSteps>, {}),
      Row("ace", {atAce, atAceExe}, MakeExtractor<TUnACE>, nullptr, NewAceDirWalk, {}),
      Row("ha", {atHA}, nullptr, nullptr, StepsWalk<HaDirSteps>, {}),
      Row("msgz", {atMsGZ}, nullptr, nullptr, StepsWalk<MsGzDirSteps>, {}),
  };
}

// The readers' view of the rows.
class TEngineFormatTable final : public TFormatTable {
 public:
  const TFormatDescriptor* Find(TArcType Type) const override { return FormatOf(Type); }
};

}  // namespace

const std::vector<TFormatInfo>& EngineFormats() {
  // The vector never changes after it is built, so row pointers handed out by the lookups stay
  // valid while the program runs.
  static const std::vector<TFormatInfo> table = BuildTable();
  return table;
}

const TFormatInfo* FormatOf(TArcType Type) {
  for (const TFormatInfo& f : EngineFormats())
    if (std::find(f.Types.begin(), f.Types.end(), Type) != f.Types.end()) return &f;
  return nullptr;
}

// The longest matching extension wins. For "A.TAR.GZ" the gzip row matches ".gz" with length 3,
// then the tar.gz row matches ".tar.gz" with length 7 and replaces it. The result is null when
// nothing matches.
const TFormatInfo* WriterFormatFor(const std::string& ArchiveName) {
  const std::string name = LowerCaseStr(ArchiveName);
  const TFormatInfo* best = nullptr;
  std::size_t bestLen = 0;
  for (const TFormatInfo& f : EngineFormats()) {
    // Guarantees that a row returned here has a writer, which CreateWriterFor relies on when it
    // calls the factory untested.
    if (!f.CreateWriter) continue;
    for (const std::string& ext : f.WriteExtensions) {
      // The name must be strictly longer than the extension, so a bare ".zip" matches nothing.
      // This also keeps the subtraction below from wrapping around.
      if (ext.size() > bestLen && name.size() > ext.size() &&
          name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
        best = &f;
        bestLen = ext.size();
      }
    }
  }
  return best;
}

std::unique_ptr<TCompBase> CreateWriterFor(const std::string& ArchiveName) {
  const TFormatInfo* f = WriterFormatFor(ArchiveName);
  return f ? f->CreateWriter() : nullptr;
}

std::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type) { return NewExtractor(EngineFormatTable(), Type); }

bool ListsArcType(TArcType Type) {
  const TFormatInfo* f = FormatOf(Type);
  // Having a row is not enough: atTarGz and atTarBz have rows without a walk and give false, while
  // atHA gives true although it has no extractor.
  return f && f->CreateDirWalk;
}

const TFormatTable& EngineFormatTable() {
  static const TEngineFormatTable table;
  return table;
}

// Installs the table for the readers when the program starts. The engine's link options name
// this symbol, so every program that links the engine keeps this unit and its installer.
extern "C" const bool QpEngineFormatTableInstalled = [] {
  // The table is a function-local static, constructed during this call, so installing it does not
  // depend on the initialisation order of other units.
  InstallFormatTable(EngineFormatTable());
  return true;
}();
