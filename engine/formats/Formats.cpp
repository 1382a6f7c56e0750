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
#include "engine/formats/cab/MakeCab.h"
#include "engine/formats/cab/UnCab.h"
#include "engine/formats/rar/UnRar.h"
#include "engine/read/ArcDir.h"

namespace {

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
  x->NestedTarExtract = [](TUnBZip& Owner, const std::string& TarFile) {
    return ExtractNestedTar(Owner, Owner.OutputMode(), Owner.OnEnd, TarFile);
  };
  return x;
}

// The text encoder's four forms, one row each so that the written extension chooses it.
template <TCompressMethod Method, bool Mime>
std::unique_ptr<TCompBase> MakeTextEncoder() {
  auto x = std::make_unique<TUUEncode>();
  x->SetCompressMethod(Method);
  x->SetWriteMimeHeaders(Mime);
  return x;
}

const TArcDirSteps kZipSteps{[](TArcDir& d) { d.ZipStart(); }, [](TArcDir& d) { d.ZipHeader(); }};
const TArcDirSteps kLhaSteps{LhaDirStart, LhaDirHeader};
const TArcDirSteps kBhSteps{BhDirStart, BhDirHeader};
const TArcDirSteps kCabSteps{CabDirStart, CabDirHeader};

std::vector<TFormatInfo> BuildTable() {
  return {
      {"zip", {atZip, atZipExe, atZipDS, atZipMV}, MakeUnZip, MakeWriter<TZip>, kZipSteps, {".zip"}, true},
      {"jar", {atJar, atJarExe}, MakeUnJar, MakeWriter<TJar>, kZipSteps, {".jar"}, true},
      {"bzip2", {atBz2}, MakeUnBZip, MakeWriter<TBZip>, BZipDirSteps, {".bz2"}, false, true},
      {"tar", {atTar}, MakeExtractor<TUnTar>, MakeWriter<TTar>, TarDirSteps, {".tar"}},
      {"gzip", {atGZip}, MakeExtractor<TUnGZip>, MakeWriter<TGZip>, GZipDirSteps, {".gz"}, false, true},
      {"tar.gz", {atTarGz}, nullptr, MakeWriter<TTarGZ>, {}, {".tgz", ".tar.gz"}},
      {"tar.bz2", {atTarBz}, nullptr, MakeWriter<TTarBZ>, {}, {".tbz", ".tbz2", ".tar.bz2"}},
      {"lha", {atLha, atLhaExe, atLzh, atLzhExe}, MakeExtractor<TUnLha>, MakeWriter<TLha>, kLhaSteps, {".lzh", ".lha"}},
      {"bh", {atBh, atBhExe}, MakeExtractor<TUnBh>, MakeWriter<TBlakHole>, kBhSteps, {".bh"}, true},
      {"cab", {atCab, atCabExe}, MakeExtractor<TUnCab>, MakeWriter<TMakeCab>, kCabSteps, {".cab"}},
      {"arc", {atArc, atArcExe, atPak, atPakExe}, MakeExtractor<TUnArc>, nullptr, ArcDirSteps, {}},
      {"arj", {atArj, atArjExe}, MakeExtractor<TUnARJ>, nullptr, ArjDirSteps, {}},
      {"zoo", {atZoo}, MakeExtractor<TUnZoo>, nullptr, ZooDirSteps, {}},
      {"uue", {atUUE, atB64}, MakeExtractor<TUUDecode>, MakeTextEncoder<cmUUEncode, false>, {UUEncodedDirStart, nullptr},
       {".uue"}},
      {"xxe", {}, nullptr, MakeTextEncoder<cmXXEncode, false>, {}, {".xxe"}},
      {"b64", {}, nullptr, MakeTextEncoder<cmBase64, false>, {}, {".b64"}},
      {"mime", {}, nullptr, MakeTextEncoder<cmBase64, true>, {}, {".mim"}},
      {"rar", {atRar, atRarExe}, MakeExtractor<TUnRar>, nullptr, RarDirSteps, {}},
      {"ace", {atAce, atAceExe}, MakeExtractor<TUnACE>, nullptr, AceDirSteps, {}},
      {"ha", {atHA}, nullptr, nullptr, HaDirSteps, {}},
      {"msgz", {atMsGZ}, nullptr, nullptr, MsGzDirSteps, {}},
  };
}

}  // namespace

const std::vector<TFormatInfo>& EngineFormats() {
  static const std::vector<TFormatInfo> table = BuildTable();
  return table;
}

const TFormatInfo* FormatOf(TArcType Type) {
  for (const TFormatInfo& f : EngineFormats())
    if (std::find(f.Types.begin(), f.Types.end(), Type) != f.Types.end()) return &f;
  return nullptr;
}

const TFormatInfo* WriterFormatFor(const std::string& ArchiveName) {
  const std::string name = LowerCaseStr(ArchiveName);
  const TFormatInfo* best = nullptr;
  std::size_t bestLen = 0;
  for (const TFormatInfo& f : EngineFormats()) {
    if (!f.CreateWriter) continue;
    for (const std::string& ext : f.WriteExtensions) {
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

const TArcDirSteps* ArcDirStepsOf(TArcType Type) {
  const TFormatInfo* f = FormatOf(Type);
  return f && f->DirSteps.Start ? &f->DirSteps : nullptr;
}

std::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type) {
  const TFormatInfo* f = FormatOf(Type);
  return f && f->CreateExtractor ? f->CreateExtractor() : nullptr;
}

bool ExtractsNestedArchives(TArcType Type) {
  const TFormatInfo* f = FormatOf(Type);
  return f && f->NestedArchives;
}
