#include "engine/formats/Formats.h"

#include <algorithm>

#include "engine/base/Gbls.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/formats/zip/Jar.h"
#include "engine/formats/zip/UnZIP.h"
#include "engine/formats/zip/Zip.h"
#include "engine/outside/UnRar.h"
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

const TArcDirSteps kZipSteps{[](TArcDir& d) { d.ZipStart(); }, [](TArcDir& d) { d.ZipHeader(); }};
// The RAR library lists the whole archive in the start step.
const TArcDirSteps kRarSteps{[](TArcDir& d) {
                               RarReadDirectory(d);
                               d.FFixedSize = 0;
                             },
                             nullptr};

std::vector<TFormatInfo> BuildTable() {
  return {
      {"zip", {atZip, atZipExe, atZipDS, atZipMV}, MakeUnZip, MakeWriter<TZip>, kZipSteps, {".zip"}},
      {"jar", {atJar, atJarExe}, MakeUnJar, MakeWriter<TJar>, kZipSteps, {".jar"}},
      {"bzip2", {atBz2}, MakeExtractor<TUnBZip>, MakeWriter<TBZip>, {}, {".bz2"}},
      {"rar", {atRar, atRarExe}, MakeExtractor<TUnRar>, nullptr, kRarSteps, {}},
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
