// Root of the class-based cipher library: class references, the class registry, class
// identities (the algorithm codes of encrypted-file headers), the exception class and the
// buffer helpers the other units share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qcl {

class TQCLObject;

// A class reference: what the original class model expressed with metaclasses. Each QCL class
// has exactly one of these (T::Class()); an instance names its own with ClassType().
struct TQCLClassInfo {
  const char* Name;
  const TQCLClassInfo* Parent;      // nullptr for TQCLObject
  TQCLObject* (*Factory)();         // nullptr for abstract classes

  // True when this class is Base or descends from it.
  bool InheritsFrom(const TQCLClassInfo* Base) const;
  // The class identity under the current ClassIdentityBase.
  uint32_t Identity() const;
  // A new instance (the virtual constructor); raises for an abstract class.
  TQCLObject* Create() const;
};
using TQCLClass = const TQCLClassInfo*;

class EQCLException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Declares the class-reference functions inside a QCL class body.
#define QCL_DECLARE_CLASS(T)        \
 public:                            \
  static ::qcl::TQCLClass Class();  \
  ::qcl::TQCLClass ClassType() const override;

// Defines them in the unit; Factory is an expression of type TQCLObject*(*)() or nullptr.
#define QCL_DEFINE_CLASS_EX(T, Base, Factory)                          \
  ::qcl::TQCLClass T::Class() {                                        \
    static const ::qcl::TQCLClassInfo info{#T, Base::Class(), Factory}; \
    return &info;                                                      \
  }                                                                    \
  ::qcl::TQCLClass T::ClassType() const { return T::Class(); }
#define QCL_DEFINE_CLASS(T, Base) \
  QCL_DEFINE_CLASS_EX(T, Base, []() -> ::qcl::TQCLObject* { return new T; })
#define QCL_DEFINE_ABSTRACT_CLASS(T, Base) QCL_DEFINE_CLASS_EX(T, Base, nullptr)

class TQCLObject {
 public:
  TQCLObject() = default;
  TQCLObject(const TQCLObject&) = delete;
  TQCLObject& operator=(const TQCLObject&) = delete;
  virtual ~TQCLObject() = default;

  static TQCLClass Class();
  virtual TQCLClass ClassType() const;
  uint32_t Identity() const { return ClassType()->Identity(); }

  // Key material may sit in any descendant's fields: the whole instance is zeroed before its
  // memory goes back to the heap (the size is the dynamic type's, thanks to the virtual dtor).
  static void* operator new(std::size_t Size);
  static void operator delete(void* P, std::size_t Size);
};

// Process-wide start value of the identity CRC; InitCipherLibrary moves it to 0x84485225.
inline constexpr uint32_t kInitialIdentityBase = 0x25844852;
inline constexpr uint32_t kLibraryIdentityBase = 0x84485225;
extern uint32_t ClassIdentityBase;

extern TQCLClass DefaultCipherSlot;
extern TQCLClass DefaultHashSlot;

void AddToClassRegistry(TQCLClass Class);
using TWalkCallback = bool (*)(void* UserValue, TQCLClass Class);
TQCLClass WalkRegisteredClasses(TWalkCallback Callback, void* UserValue,
                                TQCLClass IncludeBase, TQCLClass ExcludeBase);
TQCLClass FindClassByIdentity(uint32_t Identity, TQCLClass BaseClass);
std::string ShortAlgorithmName(TQCLClass Class);
void InitCipherLibrary();
// Drops every registered class whose code lies in the module loaded at ModuleBase
// (the dli_fbase of dladdr).
void UnregisterModuleClasses(const void* ModuleBase);

// Library initialisation and finalisation; normally run by static construction and exit, exposed
// so tests can show how the registry behaves once it is gone.
void InitializeClassRegistry();
void FinalizeClassRegistry();
size_t RegisteredClassCount();

// Buffer helpers.
void CombineXor(const void* A, const void* B, size_t Size, void* Dest);
void ReverseBytes(void* Buffer, ptrdiff_t Size);
uint32_t ByteSwap32(uint32_t Value);
void ByteSwap32Array(const void* Source, void* Dest, size_t Count);
void ByteSwap64Array(const void* Source, void* Dest, size_t Count);
void OverwriteBuffer(void* Buffer, ptrdiff_t Size);
void OverwriteString(std::string& Text);

// Raises EQCLException with a printf-style message.
[[noreturn]] void RaiseQCL(const char* Format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qcl
