/*
 * Walks folders, turns what stat reports into attribute bits, and hands each entry that passes the
 * attribute rules and name masks to hooks, by default into a sortable list. Scan clears the list
 * and totals, then either reads the named folders flat or groups the specs by root and descends
 * recursively, with EntryTest judging the entries in both cases. In a recursive scan with the
 * built-in reader, worker threads list subfolders ahead, while hooks and events still run on the
 * scanning thread in its own order. The folder reader, hook and events are replaceable members,
 * and the cancel flag is polled between entries.
 */
#include "engine/write/FileScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/base/AheadPool.h"
#include "engine/base/EngineHost.h"
#include "engine/base/ScopeExit.h"
#include "engine/base/Gbls.h"
#include "platform/fileops.h"

namespace {

// File modes are translated into these bits, and one entry can carry several: a regular file
// without owner write permission becomes kArchive | kReadOnly, 0x21.
constexpr uint32_t kReadOnly = 0x01, kHidden = 0x02, kSysFile = 0x04, kDirectory = 0x10, kArchive = 0x20,
                   kNormal = 0x80, kReparse = 0x400, kCompressed = 0x800, kNotIndexed = 0x2000,
                   kEncrypted = 0x4000;

// Bytes are compared as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values
// and stripped. A string of blanks gives an empty one.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// The attribute pairs of the include and exclude rules.
bool AnyPair(TvovFileAttributes A, uint32_t Attr) {
  // One matching pair is enough: 0x21 passes with either fsArchive or fsReadOnly in the set.
  // kReparse has no pair, so links are judged by the other bits they carry.
  return (A.Contains(fsEncrypted) && (Attr & kEncrypted)) || (A.Contains(fsArchive) && (Attr & kArchive)) ||
         (A.Contains(fsZeroAttr) && (Attr == 0 || Attr == kNormal)) ||
         (A.Contains(fsDirectory) && (Attr & kDirectory)) || (A.Contains(fsReadOnly) && (Attr & kReadOnly)) ||
         (A.Contains(fsHidden) && (Attr & kHidden)) || (A.Contains(fsSysFile) && (Attr & kSysFile)) ||
         (A.Contains(fsCompressed) && (Attr & kCompressed));
}

int CompareText(const std::string& a, const std::string& b) { return CompareNames(a, b); }

}  // namespace

namespace {

// Returns false when the folder cannot be opened or Stop is raised. In the second case Entries may
// hold part of the listing, so it counts only when the result is true.
bool ReadEntries(const std::string& Folder, std::vector<TFindRecord>& Entries, const std::atomic<bool>* Stop) {
  Entries.clear();
  DIR* d = opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return false;
  const auto closeDir = OnScopeExit([d] { closedir(d); });
  // Entries are looked up beside the open folder: one name to resolve, not the whole path.
  const int at = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (Stop && Stop->load(std::memory_order_relaxed)) return false;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // An entry that cannot be examined, for instance one deleted since readdir returned it, is
    // dropped without failing the whole folder.
    if (fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TFindRecord r;
    r.Name = e->d_name;
    if (S_ISLNK(st.st_mode)) {
      // A link is taken as what it points to, but a folder behind a link is never entered.
      struct stat t;
      // Broken links land here too. Without kDirectory the entry never passes Descends, so a link
      // pointing back up the tree cannot cause an endless walk. Size, time and inode keep their
      // defaults.
      if (fstatat(at, e->d_name, &t, 0) != 0 || S_ISDIR(t.st_mode)) {
        r.Attr = kReparse | kSysFile;
      } else {
        // Size, time, device and inode are those of the target, so a link and its file show the
        // same Device and Inode pair.
        r.Attr = kReparse | (S_ISREG(t.st_mode) ? kArchive : kSysFile);
        if (S_ISREG(t.st_mode) && !(t.st_mode & S_IWUSR)) r.Attr |= kReadOnly;
        r.Size = t.st_size;
        r.MTime = t.st_mtime;
        r.Device = static_cast<uint64_t>(t.st_dev);
        r.Inode = static_cast<uint64_t>(t.st_ino);
      }
    } else {
      r.Device = static_cast<uint64_t>(st.st_dev);
      r.Inode = static_cast<uint64_t>(st.st_ino);
      if (S_ISDIR(st.st_mode)) {
        r.Attr = kDirectory;
        // Only folders get kHidden; a file whose name starts with a dot remains an ordinary
        // kArchive entry.
        if (r.Name[0] == '.') r.Attr |= kHidden;  // the host's hidden folders
        r.MTime = st.st_mtime;
      } else if (S_ISREG(st.st_mode)) {
        r.Attr = kArchive;
        if (!(st.st_mode & S_IWUSR)) r.Attr |= kReadOnly;
        r.Size = st.st_size;
        r.MTime = st.st_mtime;
      } else {
        r.Attr = kSysFile;  // devices, fifos and sockets
        r.MTime = st.st_mtime;
      }
    }
    Entries.push_back(std::move(r));
  }
  // readdir promises no order. Sorting by bytes makes repeated scans of an unchanged tree report
  // entries in the same sequence.
  std::sort(Entries.begin(), Entries.end(), [](const TFindRecord& a, const TFindRecord& b) { return a.Name < b.Name; });
  return true;
}

// The folders the scan goes into: real folders, hidden ones only when asked (links never).
bool Descends(const TFindRecord& F, bool IncludeHidden) {
  return (F.Attr & kDirectory) && (!(F.Attr & kHidden) || IncludeHidden);
}

}  // namespace

// The default for ReadFolder. ScanRoot compares against this function's address to decide whether
// worker threads may do the listing.
bool ReadFolderEntries(const std::string& Folder, std::vector<TFindRecord>& Entries) {
  return ReadEntries(Folder, Entries, nullptr);
}

// ---- TFolderReadAhead --------------------------------------------------------------------------

// Listing a tree is a wait on the file system for every entry; the folders below the scan's
// place are listed on other threads meanwhile. The scan still takes them one by one in its own
// order, so what it finds and in which order stays as with one thread.
class TFolderReadAhead {
 public:
  TFolderReadAhead(int Threads, bool IncludeHidden) : FThreadCount(Threads), FIncludeHidden(IncludeHidden) {}
  // FStop is set under the lock so that a worker between testing it and going to sleep cannot miss
  // the wake-up. FStopNow makes a worker in the middle of a listing give up at its next entry.
  // Folders still queued are dropped.
  ~TFolderReadAhead() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FStopNow.store(true);
    FWork.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  TFolderReadAhead(const TFolderReadAhead&) = delete;
  TFolderReadAhead& operator=(const TFolderReadAhead&) = delete;

  // Takes a folder's listing from its slot if a worker has begun it, waiting if needed; otherwise
  // lists it on the calling thread. Slots are erased only here, which is why Work may hold a
  // reference to one while unlocked.
  bool Read(const std::string& Folder, std::vector<TFindRecord>& Entries) {
    std::unique_lock<std::mutex> lock(FLock);
    auto it = FSlots.find(Folder);
    if (it != FSlots.end() && it->second.State != TSlot::Queued) {
      // A slot stays put while the map grows; an iterator might not.
      TSlot& slot = it->second;
      FDone.wait(lock, [&] { return slot.State == TSlot::Done; });
      const bool ok = slot.Ok;
      Entries = std::move(slot.Entries);
      // Erased by key, because the wait released the lock and a rehash meanwhile may have
      // invalidated the iterator. Erasing also frees listings as the scan passes them.
      FSlots.erase(Folder);
      return ok;
    }
    // Not read yet (or never foreseen): read here rather than wait for a worker.
    if (it != FSlots.end()) FSlots.erase(it);
    lock.unlock();
    const bool ok = ReadEntries(Folder, Entries, nullptr);
    lock.lock();
    if (ok) Foresee(Folder, Entries);
    return ok;
  }

 private:
  // Goes from Queued to Reading to Done. Ok and Entries mean something only at Done.
  struct TSlot {
    enum { Queued, Reading, Done } State = Queued;
    bool Ok = false;
    std::vector<TFindRecord> Entries;
  };

  // Queues the subfolders the scan will enter, the first at the front: the workers go depth
  // first, as the scan does. Called with the lock held.
  void Foresee(const std::string& Folder, const std::vector<TFindRecord>& Entries) {
    bool any = false;
    // Walking backwards and pushing to the front keeps the order: subfolders a, b, c are pushed as
    // c, b, a, leaving a first in the queue.
    for (auto e = Entries.rbegin(); e != Entries.rend(); ++e) {
      if (!Descends(*e, FIncludeHidden)) continue;
      // This must build the same string ScanFolder later passes to Read, or the slot would never
      // be found. Folder therefore has to end with a separator.
      std::string sub = AppendBackslash(Folder + e->Name);
      if (!FSlots.emplace(sub, TSlot{}).second) continue;
      FQueue.push_front(std::move(sub));
      any = true;
    }
    if (!any) return;
    // Threads start with the first subfolder found, so a tree without any costs none.
    if (FThreads.empty())
      for (int i = 0; i < FThreadCount; ++i) FThreads.emplace_back(&TFolderReadAhead::Work, this);
    FWork.notify_all();
  }

  // Holds the lock except while listing a folder, so slow file system calls block neither the scan
  // nor the other workers.
  void Work() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FStop) return;
      std::string folder = std::move(FQueue.front());
      FQueue.pop_front();
      auto it = FSlots.find(folder);
      // Read erases the slot of a folder it lists itself but leaves the name in the queue; such
      // leftovers are passed over here.
      if (it == FSlots.end() || it->second.State != TSlot::Queued) continue;
      // The slot stays put while others add to the map; the iterator might not.
      TSlot& slot = it->second;
      slot.State = TSlot::Reading;
      lock.unlock();
      std::vector<TFindRecord> entries;
      bool ok = false;
      try {
        ok = ReadEntries(folder, entries, &FStopNow);
      } catch (...) {
        ok = false;  // out of memory: the scan skips the folder as if unreadable
      }
      lock.lock();
      // Has to come before the move below, which empties entries.
      if (ok) Foresee(folder, entries);
      slot.Ok = ok;
      slot.Entries = std::move(entries);
      slot.State = TSlot::Done;
      FDone.notify_all();
    }
  }

  const int FThreadCount;
  const bool FIncludeHidden;
  // FLock guards FSlots, FQueue and FStop. FStopNow is atomic because ReadEntries polls it without
  // the lock.
  std::mutex FLock;
  std::condition_variable FWork, FDone;
  std::unordered_map<std::string, TSlot> FSlots;
  std::deque<std::string> FQueue;
  bool FStop = false;
  std::atomic<bool> FStopNow{false};
  std::vector<std::thread> FThreads;
};

// ---- TFilesList ----------------------------------------------------------------------------

int TFilesList::Compare(const TFileObject& A, const TFileObject& B) const {
  switch (FSortType) {
    case soByName: return CompareText(A.Name, B.Name);
    case soByType: return CompareText(GetFileExt(A.Name), GetFileExt(B.Name));
    case soBySize: return A.Size < B.Size ? -1 : A.Size > B.Size ? 1 : 0;
    case soByTime: {
      const int32_t a = static_cast<int32_t>(A.DosDateTime), b = static_cast<int32_t>(B.DosDateTime);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    case soByPath: return CompareText(A.Folder, B.Folder);
    default: return 0;
  }
}

int TFilesList::Add(std::unique_ptr<TFileObject> Item) {
  if (FSortType == soUnsort) {
    FItems.push_back(std::move(Item));
    return Count() - 1;
  }
  // The search relies on the list already being in FSortType order. A new item goes before its
  // equals: adding size 20 to 10, 20, 20 returns index 1.
  const auto at = std::lower_bound(FItems.begin(), FItems.end(), Item,
                                   [this](const std::unique_ptr<TFileObject>& a, const std::unique_ptr<TFileObject>& b) {
                                     return Compare(*a, *b) < 0;
                                   });
  const auto idx = at - FItems.begin();
  FItems.insert(at, std::move(Item));
  return static_cast<int>(idx);
}

void TFilesList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
}

void TFilesList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
}

void TFilesList::Sort() {
  // Stable, so items equal under the new key keep their earlier relative order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const std::unique_ptr<TFileObject>& a, const std::unique_ptr<TFileObject>& b) {
                     return Compare(*a, *b) < 0;
                   });
}

// ---- TvovFileScan ----------------------------------------------------------------------------

TvovFileScan::TvovFileScan() {
  FileFoundHook = [this](TObject* S, const std::string& F, void* C, const TFindRecord& E) {
    return AddFileObject(S, F, C, E);
  };
  ReadFolder = ReadFolderEntries;
}

void TvovFileScan::SetFileSpec(const std::vector<std::string>& Value) {
  FFileSpec = Value;
  // Scan looks at FDefaultMask first when recursing, so a mask left in place would hide the new
  // specs.
  FDefaultMask.clear();
}

// Empty stays empty, because Scan tests for that before falling back to the current folder.
void TvovFileScan::SetRootDir(const std::string& Value) { FRootDir = Value.empty() ? Value : AppendBackslash(Value); }

void TvovFileScan::SetAttribute(TvovFileAttribute Attr, bool On) {
  if (static_cast<unsigned>(Attr) > 15) return;
  if (On)
    FAttributes.Include(Attr);
  else
    FAttributes.Exclude(Attr);
}

void TvovFileScan::SetSorted(TvovSortOptions Value) {
  if (Value != FFiles.SortType()) {
    FFiles.SetSortType(Value);
    FFiles.Sort();
  }
  // Raised even without a new scan, with the totals of the last one, so a handler must not take it
  // as proof that a scan just ran.
  if (OnFinished && FFiles.Count() > 0) OnFinished(this, FFilesCount, FFilesSize);
}

void TvovFileScan::Pump() {
  // The host's message pump lets a user interface set the cancel flag; every item would
  // cost too much on large trees.
  if ((++FPumpCounter & 31) == 0) EngineHost().ProcessMessages();
}

bool TvovFileScan::AddFileObject(TObject*, const std::string& Folder, void*, const TFindRecord& E) {
  auto o = std::make_unique<TFileObject>();
  const bool dir = (E.Attr & kDirectory) != 0;
  // EntryTest passes a folder's own path as Folder, so "sub" in "/a/" is stored with Folder
  // "/a/sub/" and an empty Name.
  o->Name = dir ? std::string() : E.Name;
  o->Folder = Folder;
  o->Size = dir ? 0 : E.Size;
  o->Attributes = E.Attr;
  o->DosDateTime = FileTimeToDosTime(E.MTime);
  FFiles.Add(std::move(o));
  return true;
}

void TvovFileScan::EntryTest(const std::string& Folder, const TFindRecord& F, const std::vector<TMultiMask*>& Masks) {
  const uint32_t a = F.Attr;
  // kNotIndexed lets an entry in whatever FAttributes holds, but the exclude set below still
  // overrides it.
  const bool included = (a & kNotIndexed) || AnyPair(FAttributes, a);
  if (AnyPair(FAttributesEx, a)) return;
  // Covers links to folders, broken links and links to devices; a link to a regular file carries
  // kArchive instead of kSysFile.
  const bool leftOutLink = !included && (a & kReparse) && (a & kSysFile) && OnLinkLeftOut;
  if (!included && !leftOutLink) return;
  if (a & kDirectory) {
    // Folders skip the name masks and do not add to the file count or size.
    if (FUpdateList && FileFoundHook) FileFoundHook(this, AppendBackslash(Folder + F.Name), HookContext, F);
    return;
  }
  // Without recursion ScanPatterns has already matched the name and passes no masks; testing here
  // would then reject every file.
  if (FRecurseDirs) {
    bool hit = false;
    for (const TMultiMask* m : Masks)
      if (m->Mask().Matches(F.Name)) {
        hit = true;
        break;
      }
    if (!hit) return;
  }
  if (leftOutLink) {
    OnLinkLeftOut(this, Folder, F);
    return;
  }
  if (FUpdateList && FileFoundHook) {
    // A hook that returns false keeps the file out of the totals and the progress event.
    if (!FileFoundHook(this, Folder, HookContext, F)) return;
    ++FFilesCount;
    FFilesSize += F.Size;
    if (OnScanFile) OnScanFile(this, F.Name, FFilesCount, FFilesSize);
  } else {
    ++FFilesCount;
    FFilesSize += F.Size;
  }
}

void TvovFileScan::ScanFolder(const std::string& Folder, const std::vector<TMultiMask*>& Masks) {
  if (OnRecurseDir) OnRecurseDir(this, Folder);
  std::vector<TFindRecord> entries;
  const bool read = FReadAhead ? FReadAhead->Read(Folder, entries) : ReadFolder && ReadFolder(Folder, entries);
  if (!read) {
    // Skipped, but said: a folder the user cannot read must not pass for an empty one.
    if (OnUnreadableFolder && !Cancelled()) OnUnreadableFolder(this, Folder);
    return;
  }
  for (const TFindRecord& f : entries) {
    if (Cancelled()) return;
    EntryTest(Folder, f, Masks);
    // Independent of EntryTest's verdict: a folder left out by its attributes or not reported is
    // still entered, and files below it can be found.
    if (Descends(f, FIncludeHiddenDirs)) ScanFolder(AppendBackslash(Folder + f.Name), Masks);
    Pump();
  }
}

void TvovFileScan::ScanPatterns() {
  // A selection of thousands of files names one folder thousands of times: it is read once.
  std::unordered_map<std::string, std::vector<TFindRecord>> read;
  for (const std::string& specList : FFileSpec) {
    if (Cancelled()) return;
    const std::string folder = GetFilePath(specList);
    std::string mask = GetFileName(specList);
    if (mask.empty() || mask == "*.*") mask = "*";
    const TInternalMask m(mask);
    auto known = read.find(folder);
    if (known == read.end()) {
      std::vector<TFindRecord> listed;
      // A failed listing is not cached, so a later spec for the same folder tries again.
      if (!ReadFolder || !ReadFolder(folder, listed)) continue;
      known = read.emplace(folder, std::move(listed)).first;
    }
    const std::vector<TFindRecord>& entries = known->second;
    bool announced = false;
    for (const TFindRecord& f : entries) {
      if (Cancelled()) return;
      if ((f.Attr & kDirectory) && f.Name[0] == '.') continue;
      if (!m.Matches(f.Name)) continue;
      // The folder is announced once per spec, and only when some entry matches.
      if (!announced) {
        if (OnRootDirChange) OnRootDirChange(this, folder);
        announced = true;
      }
      EntryTest(folder, f, {});
    }
  }
}

void TvovFileScan::ScanRoot(const std::string& Root, uint32_t, const std::vector<TMultiMask*>& Masks) {
  if (!FRecurseDirs) {
    ScanPatterns();
    return;
  }
  // Other threads list the folders ahead of the scan, unless a reader of the owner's lists them.
  using TReader = bool (*)(const std::string&, std::vector<TFindRecord>&);
  // target gives null when ReadFolder holds something else, such as a lambda. A reader like that
  // is called only on the scanning thread.
  const TReader* reader = ReadFolder.target<TReader>();
  const int threads = FReadAheadThreads > 0 ? FReadAheadThreads : std::min(8, TAheadPool::DefaultThreads());
  std::unique_ptr<TFolderReadAhead> ahead;
  if (threads > 1 && reader && *reader == &ReadFolderEntries)
    ahead = std::make_unique<TFolderReadAhead>(threads, FIncludeHiddenDirs);
  FReadAhead = ahead.get();
  // Declared after ahead, so it runs first: the borrowed pointer is cleared before the object
  // goes, also when an exception passes through.
  const auto done = OnScopeExit([this] { FReadAhead = nullptr; });
  // Every drive of the host hangs below "/".
  ScanFolder(FScanOptions == soScanDrvs ? std::string("/") : Root, Masks);
}

void TvovFileScan::Scan() {
  FFiles.Clear();
  FFilesCount = 0;
  FFilesSize = 0;
  *FCancelPtr = false;
  // Runs on every way out, early returns and exceptions included. A handler's exception is
  // swallowed because one escaping from a destructor would end the program.
  const auto finish = OnScopeExit([this] {
    if (!OnFinished) return;
    try {
      OnFinished(this, FFilesCount, FFilesSize);
    } catch (...) {
    }
  });

  const uint32_t attrMask = AttributesToFileMask(FAttributes);
  if (!FRecurseDirs) {
    ScanRoot(std::string(), attrMask, {});
    return;
  }
  if (!FDefaultMask.empty()) {
    if (FRootDir.empty() || !DirExists(FRootDir)) return;
    std::vector<std::unique_ptr<TMultiMask>> owned;
    std::vector<TMultiMask*> masks;
    std::string rest = FDefaultMask;
    for (;;) {
      const auto comma = rest.find(',');
      // Without a comma the count is npos and takes the whole rest. "*.txt, *.*" yields the masks
      // "*.txt" and "*".
      std::string m = Trim(rest.substr(0, comma));
      if (m.empty() || m == "*.*") m = "*";
      owned.push_back(std::make_unique<TMultiMask>(m));
      masks.push_back(owned.back().get());
      if (comma == std::string::npos) break;
      rest = rest.substr(comma + 1);
    }
    ScanRoot(FRootDir, attrMask, masks);
    return;
  }

  FFileSpec.erase(std::remove_if(FFileSpec.begin(), FFileSpec.end(), [](const std::string& s) { return Trim(s).empty(); }),
                  FFileSpec.end());
  // Each round takes the first spec plus the later ones in the same folder, so a tree is walked
  // once for the group. The specs are used up as it goes; cancelling leaves the remaining ones in
  // FFileSpec.
  while (!FFileSpec.empty() && !Cancelled()) {
    const std::string first = Trim(FFileSpec.front());
    std::string root = GetFilePath(first);
    if (root.empty()) root = FRootDir;
    if (root.empty()) {
      GetCurrentDir(root);
      root = AppendBackslash(root);
    }
    std::vector<std::string> names{GetFileName(first)};
    for (std::size_t j = 1; j < FFileSpec.size();) {
      const std::string e = Trim(FFileSpec[j]);
      if (CompareNames(GetFilePath(e), root) != 0) {
        ++j;
        continue;
      }
      const std::string n = GetFileName(e);
      // j stays as it is, since the next spec slides into this position.
      FFileSpec.erase(FFileSpec.begin() + static_cast<long>(j));
      bool covered = false;
      // With "*.txt" in names, "a.txt" adds nothing and is dropped. The other way round, "*.txt"
      // replaces both "a.txt" and "b.txt", and the duplicate it creates is removed below.
      for (const std::string& m : names)
        if (MaskMatches(n, m.empty() ? "*" : m)) covered = true;
      if (covered) continue;
      bool replaced = false;
      for (std::string& m : names)
        if (!n.empty() && MaskMatches(m, n)) {
          m = n;
          replaced = true;
        }
      if (!replaced) names.push_back(n);
      // Replacing may leave duplicates behind.
      std::vector<std::string> unique;
      for (const std::string& m : names)
        if (std::find(unique.begin(), unique.end(), m) == unique.end()) unique.push_back(m);
      names.swap(unique);
    }
    std::vector<std::unique_ptr<TMultiMask>> owned;
    std::vector<TMultiMask*> masks;
    for (std::string m : names) {
      if (m.empty() || m == "*.*") m = "*";
      owned.push_back(std::make_unique<TMultiMask>(m));
      masks.push_back(owned.back().get());
    }
    // Stays set for the following rounds, where a spec without a folder of its own takes this
    // root.
    FRootDir = root;
    if (OnRootDirChange) OnRootDirChange(this, root);
    FFileSpec.erase(FFileSpec.begin());
    ScanRoot(root, attrMask, masks);
  }
}
