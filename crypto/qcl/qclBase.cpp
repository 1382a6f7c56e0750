/*
 * Holds the class registry, class identities and buffer helpers of the library. Each class has one
 * static TQCLClassInfo, compared by address; AddToClassRegistry stores pointers to them, and
 * WalkRegisteredClasses and FindClassByIdentity search them in order of registration. Identities
 * are recomputed from ClassIdentityBase on each call, so a change of that base changes what a
 * lookup matches. Without a registry, additions are ignored and walks return null.
 */
#include "crypto/qcl/qclBase.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "crypto/core/qpprim.h"
#include "crypto/qcl/qclCRC.h"

namespace qcl {

uint32_t ClassIdentityBase = kInitialIdentityBase;
TQCLClass DefaultCipherSlot = nullptr;
TQCLClass DefaultHashSlot = nullptr;

namespace {

std::vector<TQCLClass>* QCLClassRegistry = nullptr;

// Created before main and gone after it, like the unit's initialisation and finalisation.
struct RegistryLifetime {
  RegistryLifetime() { InitializeClassRegistry(); }
  ~RegistryLifetime() { FinalizeClassRegistry(); }
} registryLifetime;

constexpr uint8_t kOverwritePattern[4] = {0x55, 0xAA, 0xFF, 0x00};

}  // namespace

void InitializeClassRegistry() {
  if (!QCLClassRegistry) QCLClassRegistry = new std::vector<TQCLClass>();
}

void FinalizeClassRegistry() {
  delete QCLClassRegistry;
  QCLClassRegistry = nullptr;
}

size_t RegisteredClassCount() { return QCLClassRegistry ? QCLClassRegistry->size() : 0; }

void RaiseQCL(const char* Format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, Format);
  // Text beyond 511 characters is cut off; the exception keeps its own copy of buf.
  std::vsnprintf(buf, sizeof buf, Format, ap);
  va_end(ap);
  throw EQCLException(buf);
}

// ---- class references --------------------------------------------------------------------------

bool TQCLClassInfo::InheritsFrom(const TQCLClassInfo* Base) const {
  // The walk starts at this class, so a class inherits from itself; a null Base matches nothing.
  for (const TQCLClassInfo* c = this; c; c = c->Parent)
    if (c == Base) return true;
  return false;
}

uint32_t TQCLClassInfo::Identity() const {
  // 256-byte signature: Z padding, then the upper-cased name (names are at most 255 characters).
  char signature[256];
  size_t len = std::strlen(Name);
  if (len > 255) len = 255;
  // For the 10-character name TQCLObject, 246 Z bytes come first and the name fills offsets 246 to
  // 255.
  std::memset(signature, 'Z', 256 - len);
  for (size_t i = 0; i < len; ++i) {
    char c = Name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    signature[256 - len + i] = c;
  }
  return ContinueCrc32(ClassIdentityBase, signature, 256);
}

TQCLObject* TQCLClassInfo::Create() const {
  if (!Factory) RaiseQCL("Abstract class %s cannot be created", Name);
  return Factory();
}

TQCLClass TQCLObject::Class() {
  // Built on first use, so classes can refer to their parent during static initialisation,
  // whatever the order of units.
  static const TQCLClassInfo info{"TQCLObject", nullptr, nullptr};
  return &info;
}

TQCLClass TQCLObject::ClassType() const { return Class(); }

void* TQCLObject::operator new(std::size_t Size) { return ::operator new(Size); }

void TQCLObject::operator delete(void* P, std::size_t Size) {
  if (!P) return;
  // The wipe has to come while the block is still owned; Size sets how much is cleared.
  qp::prim::SecureZero(P, Size);
  ::operator delete(P);
}

// ---- registry ----------------------------------------------------------------------------------

void AddToClassRegistry(TQCLClass Class) {
  if (!QCLClassRegistry || !Class) return;
  const uint32_t id = Class->Identity();
  bool present = false;
  // The scan goes on after finding Class itself, so an identity clash with a later entry still
  // raises, before anything is added.
  for (TQCLClass entry : *QCLClassRegistry) {
    if (entry == Class) {
      present = true;
    } else if (entry->Identity() == id) {
      RaiseQCL("Another class \"%s\" with the same identity as \"%s\" has already been registered.",
               entry->Name, Class->Name);
    }
  }
  if (!present) QCLClassRegistry->push_back(Class);
}

TQCLClass WalkRegisteredClasses(TWalkCallback Callback, void* UserValue, TQCLClass IncludeBase,
                                TQCLClass ExcludeBase) {
  if (!Callback || !QCLClassRegistry) return nullptr;
  // Both filters count the base class itself. The callback must not add or remove classes, since
  // that can invalidate this loop's iterators.
  for (TQCLClass c : *QCLClassRegistry) {
    if (IncludeBase && !c->InheritsFrom(IncludeBase)) continue;
    if (ExcludeBase && c->InheritsFrom(ExcludeBase)) continue;
    if (Callback(UserValue, c)) return c;
  }
  return nullptr;
}

TQCLClass FindClassByIdentity(uint32_t Identity, TQCLClass BaseClass) {
  TQCLClass found = WalkRegisteredClasses(
      [](void* user, TQCLClass c) { return c->Identity() == *static_cast<uint32_t*>(user); },
      &Identity, BaseClass, nullptr);
  if (!found) RaiseQCL("Class %08X is not registered", Identity);
  return found;
}

std::string ShortAlgorithmName(TQCLClass Class) {
  if (!Class) return std::string();
  std::string name = Class->Name;
  // Cuts at the first underscore: A_B_C gives B_C, and a name without one comes back whole.
  const size_t p = name.find('_');
  return p == std::string::npos ? name : name.substr(p + 1);
}

void UnregisterModuleClasses(const void* ModuleBase) {
  if (!QCLClassRegistry) return;
  // Runs backwards so that erase shifts only entries already checked.
  for (size_t i = QCLClassRegistry->size(); i-- > 0;) {
    Dl_info info{};
    // dladdr looks up the address of the class info itself, so this has to run while the module is
    // still loaded.
    if (dladdr((*QCLClassRegistry)[i], &info) && info.dli_fbase == ModuleBase)
      QCLClassRegistry->erase(QCLClassRegistry->begin() + static_cast<ptrdiff_t>(i));
  }
}

// ---- buffer helpers ----------------------------------------------------------------------------

void CombineXor(const void* A, const void* B, size_t Size, void* Dest) {
  if (Size == 0) return;
  const uint8_t* a = static_cast<const uint8_t*>(A);
  const uint8_t* b = static_cast<const uint8_t*>(B);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  size_t n = Size;
  // Works from the end: for Size 10, bytes 9 and 8 go singly, then the words at 4 and 0. Dest may
  // be A or B itself.
  for (size_t tail = Size % 4; tail > 0; --tail) {
    --n;
    d[n] = a[n] ^ b[n];
  }
  while (n > 0) {
    n -= 4;
    uint32_t x, y;
    std::memcpy(&x, a + n, 4);
    std::memcpy(&y, b + n, 4);
    x ^= y;
    std::memcpy(d + n, &x, 4);
  }
}

void ReverseBytes(void* Buffer, ptrdiff_t Size) {
  if (!Buffer || Size < 2) return;
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (ptrdiff_t i = 0, j = Size - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

uint32_t ByteSwap32(uint32_t Value) { return __builtin_bswap32(Value); }

void ByteSwap32Array(const void* Source, void* Dest, size_t Count) {
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  // Each word is read in full before it is written, so Source and Dest may be the same array.
  for (size_t i = Count; i-- > 0;) {
    uint32_t v;
    std::memcpy(&v, s + 4 * i, 4);
    v = __builtin_bswap32(v);
    std::memcpy(d + 4 * i, &v, 4);
  }
}

void ByteSwap64Array(const void* Source, void* Dest, size_t Count) {
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  for (size_t i = Count; i-- > 0;) {
    uint64_t v;
    std::memcpy(&v, s + 8 * i, 8);
    v = __builtin_bswap64(v);
    std::memcpy(d + 8 * i, &v, 8);
  }
}

void OverwriteBuffer(void* Buffer, ptrdiff_t Size) {
  if (!Buffer || Size <= 0) return;
  volatile uint8_t* p = static_cast<volatile uint8_t*>(Buffer);
  // Four passes, the last writing zeros; volatile keeps the compiler from dropping these writes.
  for (uint8_t pattern : kOverwritePattern)
    for (ptrdiff_t i = 0; i < Size; ++i) p[i] = pattern;
}

// std::string never shares its storage, so wiping it in place touches no other holder.
void OverwriteString(std::string& Text) {
  OverwriteBuffer(Text.data(), static_cast<ptrdiff_t>(Text.size()));
  Text.clear();
}

}  // namespace qcl
