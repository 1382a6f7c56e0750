/*
 * Owns the components that read, test, extract and write the open archive, and routes their events
 * to a single view. SetView wires the directory reader, the probe and the tester, then the
 * extractors and writers that already exist; those made later by ExtractorFor and WriterOfRow are
 * wired on creation. Password events stop at the document first, which answers from the cached
 * password or asks the view. The volume and disk questions are bound once on ArcDir1 and copied
 * from there to the tester and the extractors, so ArcDir1 has to be wired before them.
 */
#include "app/ArchiveDocument.h"

#include "common/ByteNames.h"
#include "engine/component/Base.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"

namespace qp {

// Stored as UTF-8, which Text() converts back.
void TSecret::Set(const QString& value) { Set(value.toStdString()); }

// The parameter is a copy made before the old value is wiped, so passing this object's own Value()
// works.
void TSecret::Set(std::string value) {
  // Overwrites the old bytes first; the assignment may release their buffer, and they could not be
  // reached afterwards.
  Wipe();
  value_ = std::move(value);
  WipeSecret(value);
}

void TSecret::Wipe() { WipeSecret(value_); }

TArchiveDocument::TArchiveDocument()
    : ArcDir1(std::make_unique<TArcDir>()), IsArcOk(std::make_unique<TArcDir>()), ZipCheck(std::make_unique<TZipCheck>()) {
  ZipCheck->SetPasswordAttempts(1);
  // A cabinet gets a verdict like every other archive, not "not supported".
  ZipCheck->TestCabinets = true;
}

// Defined here because the header only forward-declares the component classes, and unique_ptr
// needs the complete types to delete them.
TArchiveDocument::~TArchiveDocument() = default;

// Works on the separate probe reader, so the open archive in ArcDir1 and its listing stay as they
// are. The file has to be set before the type is asked for.
TArcType TArchiveDocument::ProbeArchive(const std::string& path) {
  IsArcOk->SetArchiveFile(path);
  return IsArcOk->ArcType();
}

QString TArchiveDocument::ArchiveName() const { return NameText(ArcDir1->ArchiveFile()); }

// The handlers capture the pointer itself and call it without a check, so the view must not be
// null and must live as long as events can fire.
void TArchiveDocument::SetView(TDocumentView* view) {
  view_ = view;
  TDocumentView* v = view;
  TArcDir& a = *ArcDir1;
  a.OnActivate = [v](TObject*) { v->ArcDir1Activate(); };
  a.OnRead = [v](TObject* s, int64_t offset, int) { v->ArcDir1Read(s, offset); };
  a.OnDeactivate = [v](TObject*) { v->ArcDir1Deactivate(); };
  a.OnError = [v](TObject* s, const std::string& f, const std::string& x, const std::string&, int c) {
    v->ArcDir1Error(s, f, x, c);
  };
  a.OnNextVolume = [v](TObject*, std::string& name, int id, bool exists, bool& cancel) {
    v->ArcDir1NextVolume(name, id, exists, cancel);
  };
  a.OnGetZipFirstDisk = [v](TObject*, bool& c) { v->ArcDir1GetZipFirstDisk(c); };
  a.OnGetZipLastDisk = [v](TObject*, bool& c) { v->ArcDir1GetZipLastDisk(c); };
  a.OnGetZipNextDisk = [v](TObject*, const std::string& name, bool& c) { v->ArcDir1GetZipNextDisk(name, c); };
  a.OnCorruptZipHeader = [v](TObject*, THeaderTypeState st, bool& c) { v->ArcDir1CorruptZipHeader(st, c); };
  // Goes through the document, not straight to the view, because a typed password must be kept for
  // later runs.
  a.OnGetPassword = [this](TObject*, const std::string& f, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& again) { ListingPassword(f, p, again); };
  IsArcOk->OnCorruptZipHeader = a.OnCorruptZipHeader;

  TZipCheck& z = *ZipCheck;
  z.OnActivate = [v](TObject*) { v->ZipCheckActivate(); };
  z.OnBegin = [v](TObject*, const std::string& f, int, bool&) { v->ZipCheckBegin(f); };
  z.OnStatus = [v](TObject*, const std::string& f, bool ok) { v->ZipCheckStatus(f, ok); };
  z.OnError = [v](TObject* s, const std::string& f, const std::string& x, const std::string&, int c) {
    v->ZipCheckError(s, f, x, c);
  };
  z.OnCorruptZipHeader = [v](TObject*, THeaderTypeState st, bool& c) { v->ZipCheckCorruptZipHeader(st, c); };
  z.OnDeactivate = [v](TObject*) { v->ZipCheckDeactivate(); };
  z.OnNestedTarFile = [](TObject*, const std::string&, bool&) {};  // the inner tar is not tested
  // Tester, extractors and writers share one progress method of the view; the sender tells them
  // apart.
  z.OnProgress = [v](TObject* s, uint8_t f, uint8_t all) { v->UnZIP1Progress(s, f, all); };
  z.OnGetPassword = [this](TObject*, const std::string& f, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& again) { EntryPassword(f, p, again); };
  z.OnLimitedUser = [v](TObject*, const std::string& dir, std::string&, bool& cancel) { v->Zip1LimitedUser(dir, cancel); };
  // A test reads every volume as an extraction does, so a missing one is asked for the same way.
  z.OnNextVolume = a.OnNextVolume;
  // These are copies of the handlers as they stand now: assigning a new one to ArcDir1 later does
  // not change the tester or the extractors.
  z.OnGetZipFirstDisk = a.OnGetZipFirstDisk;
  z.OnGetZipLastDisk = a.OnGetZipLastDisk;
  z.OnGetZipNextDisk = a.OnGetZipNextDisk;

  // Catches up on components made before there was a view. Each slot is dereferenced, which is why
  // the two factory methods below avoid leaving empty ones behind.
  for (auto& [row, x] : Extractors) BindExtractor(*x);
  for (auto& [row, w] : Writers) BindWriter(*w);
}

// With a cached password nobody is asked and tryAgain keeps its value. Otherwise the view asks,
// and a Cancel or a missing view ends the attempts. What is typed here is not cached, unlike in
// ListingPassword.
void TArchiveDocument::EntryPassword(const std::string& fileName, std::string& password, bool& tryAgain) {
  if (!CachedArchivePassword.Empty()) {
    password = CachedArchivePassword.Value();
    return;
  }
  if (!view_ || !view_->AskEntryPassword(fileName, password)) tryAgain = false;
}

// The first password typed while listing is cached and answers the later requests of the same
// listing. The cache has to be wiped before another archive is listed, or the old password is
// handed to that one.
void TArchiveDocument::ListingPassword(const std::string& fileName, std::string& password, bool& tryAgain) {
  if (!CachedArchivePassword.Empty()) {
    password = CachedArchivePassword.Value();
    return;
  }
  if (!view_ || !view_->AskEntryPassword(fileName, password)) {
    tryAgain = false;
    password.clear();
  }
  // After Cancel this stores an empty string, so the cache still counts as empty and the next
  // request asks again.
  CachedArchivePassword.Set(password);
}

// ---- extractors ----------------------------------------------------------------------------

TUnBase* TArchiveDocument::ExtractorFor(TArcType type) {
  const TFormatInfo* f = FormatOf(type);
  if (!f || !f->CreateExtractor) return nullptr;
  // Indexing the map creates the slot, so it happens only after the check for a factory; a format
  // without an extractor adds no null entry. The map keeps ownership, and callers get a plain
  // pointer.
  std::unique_ptr<TUnBase>& slot = Extractors[QString::fromLatin1(f->Name)];
  if (!slot) {
    slot = f->CreateExtractor();
    slot->SetCreateStoredDirs(true);
    slot->SetTranslateOemChar(false);
    slot->SetCpuType(cptAuto);
    // Formats that encipher entries ask once per entry; the prompt's Cancel gives up the entry.
    if (f->Encrypts) slot->SetPasswordAttempts(1);
    // Without a view the binding waits for SetView.
    if (view_) BindExtractor(*slot);
  }
  return slot.get();
}

void TArchiveDocument::BindExtractor(TUnBase& x) {
  TDocumentView* v = view_;
  x.OnActivate = [v](TObject* s) { v->UnZIP1Activate(s); };
  // The filter is read at each entry, so a command can set or clear EntryWanted without binding
  // again. It tests the stored name from CurrentFileName(), not the name passed to the event. A
  // refused entry returns early, so the view never hears of its start.
  x.OnBegin = [this, v, &x](TObject* s, const std::string& f, int, bool& extract) {
    if (EntryWanted && !EntryWanted(x.CurrentFileName())) {
      extract = false;
      return;
    }
    v->UnZIP1Begin(s, f);
  };
  x.OnProgress = [v](TObject* s, uint8_t f, uint8_t all) { v->UnZIP1Progress(s, f, all); };
  x.OnFileExists = [v](TObject* s, const std::string& f, std::string& n, TOverwriteMode& m) {
    v->UnZIP1FileExists(s, f, n, m);
  };
  x.OnGetPassword = [this](TObject*, const std::string& f, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& again) { EntryPassword(f, p, again); };
  x.OnEnd = [v](TObject* s, const std::string& f, bool crc) { v->UnZIP1End(s, f, crc); };
  x.OnError = [v](TObject* s, const std::string& f, const std::string& ext, const std::string&, int c) {
    v->UnZIP1Error(s, f, ext, c);
  };
  x.OnDeactivate = [v](TObject* s) { v->UnZIP1Deactivate(s); };
  // Makes a compressed tar unpack to its contents in one run, not to the inner tar file.
  x.OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = true; };
  x.OnNextVolume = ArcDir1->OnNextVolume;
  x.OnGetZipFirstDisk = ArcDir1->OnGetZipFirstDisk;
  x.OnGetZipLastDisk = ArcDir1->OnGetZipLastDisk;
  x.OnGetZipNextDisk = ArcDir1->OnGetZipNextDisk;
  x.OnCorruptZipHeader = ArcDir1->OnCorruptZipHeader;
  x.OnLimitedUser = [v](TObject*, const std::string& dir, std::string&, bool& cancel) { v->Zip1LimitedUser(dir, cancel); };
}

// ---- writers -------------------------------------------------------------------------------

TCompBase* TArchiveDocument::WriterOfRow(const QString& row) {
  const TFormatInfo* f = nullptr;
  // Rows match by exact name, including case; an unknown row ends in the null return below.
  for (const TFormatInfo& candidate : EngineFormats())
    if (row == QLatin1String(candidate.Name)) {
      f = &candidate;
      break;
    }
  if (!f || !f->CreateWriter) return nullptr;
  std::unique_ptr<TCompBase>& slot = Writers[row];
  if (!slot) {
    slot = f->CreateWriter();
    TCompBase& w = *slot;
    // Applied only when the writer is made. Whatever a command changes afterwards stays for the
    // next command, which must set each property it depends on.
    w.SetRelativeDir(byItem);
    w.SetAttributes({fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted});
    w.SetDeleteOptions(doAllowUndo);
    w.SetRecurseDirs(false);
    w.SetSwitch(swAdd);
    w.SetIncludeHiddenDirs(true);
    if (view_) BindWriter(w);
  }
  return slot.get();
}

// Compares addresses, so it finds only writers held in this document's map; a null or foreign
// writer gives an empty string.
QString TArchiveDocument::RowOfWriter(const TCompBase* writer) const {
  if (!writer) return {};
  for (const auto& [row, w] : Writers)
    if (w.get() == writer) return row;
  return {};
}

void TArchiveDocument::BindWriter(TCompBase& w) {
  TDocumentView* v = view_;
  w.OnActivate = [v](TObject* s) { v->Zip1Activate(s); };
  w.OnBegin = [v](TObject* s, const std::string& f, int, bool&) { v->Zip1Begin(s, f); };
  w.OnEnd = [](TObject*, const std::string&, bool) {};
  w.OnDeactivate = [v](TObject* s) { v->Zip1Deactivate(s); };
  w.OnDeleteFile = [v](TObject*, const std::string& f, int, int) { v->Zip1DeleteFile(f); };
  w.OnRecurseDir = [v](TObject*, const std::string& d) { v->Zip1RecurseDir(d); };
  // Existing entries are replaced without asking the user.
  w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                       int, bool& replace) { replace = true; };
  w.OnNonWriteableArchive = [v](TObject*, const std::string& a, bool& write) { v->Zip1NonWriteableArchive(a, write); };
  w.OnTmpFileMoveBegin = [v](TObject*, const std::string&, const std::string&, bool&) { v->Zip1TmpFileMoveBegin(); };
  // Of the two progress values only the second reaches the view.
  w.OnTmpFileProgress = [v](TObject*, uint8_t, uint8_t p) { v->Zip1TmpFileProgress(p); };
  w.OnInsertDisk = [v](TObject*, const std::string& name, bool& c) { v->Zip1InsertDisk(name, c); };
  // Two disk events share one view method; the flag is false here and true for write protection.
  w.OnDiskInDrvErr = [v](TObject*, bool& a) { v->Zip1DiskError(false, a); };
  w.OnDiskWriteProtectErr = [v](TObject*, bool& a) { v->Zip1DiskError(true, a); };
  w.OnLimitedUser = [v](TObject*, const std::string& dir, std::string&, bool& c) { v->Zip1LimitedUser(dir, c); };
  w.OnProgress = [v](TObject* s, uint8_t f, uint8_t all) { v->UnZIP1Progress(s, f, all); };
  w.OnError = [v](TObject* s, const std::string& f, const std::string& ext, const std::string&, int c) {
    v->Zip1Error(s, f, ext, c);
  };
}

}  // namespace qp
