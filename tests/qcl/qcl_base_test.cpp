// Class identities, the registry and the buffer helpers.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "tests/qcl/qcl_test_util.h"

using namespace qcl;
using qcltest::QclError;

namespace {

// Two classes whose names differ only in case, so their identities collide.
class TTest_Dup : public TQCLObject {
  QCL_DECLARE_CLASS(TTest_Dup)
};
class TTEST_DUP : public TQCLObject {
  QCL_DECLARE_CLASS(TTEST_DUP)
};
QCL_DEFINE_CLASS(TTest_Dup, TQCLObject)
QCL_DEFINE_CLASS(TTEST_DUP, TQCLObject)

struct BaseGuard {
  // The identity base is a global that the identities depend on. The guard stores it on
  // construction and puts it back when the scope is left, also after a failed ASSERT, so later
  // tests see the usual identities.
  uint32_t saved = ClassIdentityBase;
  ~BaseGuard() { ClassIdentityBase = saved; }
};

}  // namespace

TEST(QclIdentity, TableUnderLibraryBaseAndInitialBase) {
  qcltest::SetUpLibrary();
  BaseGuard guard;
  ClassIdentityBase = kInitialIdentityBase;
  EXPECT_EQ(TCipher_Rijndael::Class()->Identity(), 0xF8B830A5u);
  EXPECT_EQ(THash_SHA512::Class()->Identity(), 0xF8A9E7A9u);

  // The same class has another identity under another base: TCipher_Rijndael gives F8B830A5 under
  // the initial one and FDA1E273 under this one, which the lookups below rely on.
  ClassIdentityBase = kLibraryIdentityBase;
  const struct { TQCLClass cls; uint32_t id; } table[] = {
      {TFormat_Copy::Class(), 0x43596F6F},     {TFormat_HEX::Class(), 0xE4AA8C7D},
      {TFormat_HEXL::Class(), 0x3CCB035B},     {TFormat_MIME32::Class(), 0xB2F6FB4F},
      {TFormat_MIME64::Class(), 0x26E2AA3F},   {TFormat_PGP::Class(), 0xCA729405},
      {TFormat_UU::Class(), 0x6AD50CB9},       {TFormat_XX::Class(), 0xA1CA0E49},
      {TFormat_ESCAPE::Class(), 0x1392F515},   {THash_SHA::Class(), 0xA5B81E29},
      {THash_SHA1::Class(), 0x7E3889A5},       {THash_SHA256::Class(), 0x9BFE22E7},
      {THash_SHA512::Class(), 0xFDB0357F},     {THash_Whirlpool::Class(), 0x59D2CCC4},
      {TCipher_Twofish::Class(), 0xB6936130},  {TCipher_Rijndael::Class(), 0xFDA1E273},
      {TCipher_TEAN::Class(), 0x6B431EA1},
  };
  for (const auto& row : table) {
    EXPECT_EQ(row.cls->Identity(), row.id) << row.cls->Name;
    // Every one of them is found again by its identity after the set-up.
    EXPECT_EQ(FindClassByIdentity(row.id, nullptr), row.cls) << row.cls->Name;
  }
  // An instance names the identity of its actual class.
  auto cipher = TQCLCipher::New(TCipher_Rijndael::Class());
  EXPECT_EQ(cipher->Identity(), 0xFDA1E273u);
  EXPECT_EQ(ClassIdentityBase, kLibraryIdentityBase);
}

TEST(QclIdentity, LookupsByKindAndUnknownIdentities) {
  qcltest::SetUpLibrary();
  EXPECT_EQ(CipherClassByIdentity(0xFDA1E273), TCipher_Rijndael::Class());
  EXPECT_EQ(HashClassByIdentity(0xFDB0357F), THash_SHA512::Class());
  // A hash identity is no cipher.
  EXPECT_EQ(QclError([] { CipherClassByIdentity(0xFDB0357F); }), "Class FDB0357F is not registered");
  // The message shows the identity as eight hex digits with leading zeros.
  EXPECT_EQ(QclError([] { HashClassByIdentity(0x0000ABCD); }), "Class 0000ABCD is not registered");
  // Never registered: SHA-384, plain TEA, the abstract bases.
  EXPECT_NE(QclError([] { HashClassByIdentity(THash_SHA384::Class()->Identity()); }), "");
  EXPECT_NE(QclError([] { CipherClassByIdentity(TCipher_TEA::Class()->Identity()); }), "");
  // Null stands for the default class, while a class that is given comes back unchanged.
  EXPECT_EQ(CipherClassOrDefault(nullptr), TCipher_Rijndael::Class());
  EXPECT_EQ(HashClassOrDefault(nullptr), THash_SHA256::Class());
  EXPECT_EQ(HashClassOrDefault(THash_SHA1::Class()), THash_SHA1::Class());
}

TEST(QclIdentity, DuplicatesAndCase) {
  qcltest::SetUpLibrary();
  EXPECT_EQ(TTest_Dup::Class()->Identity(), TTEST_DUP::Class()->Identity());
  // Counts are compared with this starting value, so the test does not depend on how many classes
  // the set-up registers.
  const size_t before = RegisteredClassCount();
  AddToClassRegistry(TTest_Dup::Class());
  AddToClassRegistry(TTest_Dup::Class());  // twice: one entry, no error
  EXPECT_EQ(RegisteredClassCount(), before + 1);
  // The class registered first is named first and the refused one second, and the refusal leaves
  // the count as it was.
  EXPECT_EQ(QclError([] { AddToClassRegistry(TTEST_DUP::Class()); }),
            "Another class \"TTest_Dup\" with the same identity as \"TTEST_DUP\" has already been registered.");
  EXPECT_EQ(RegisteredClassCount(), before + 1);
  // Registering the library's classes again adds nothing.
  InitCipherLibrary();
  EXPECT_EQ(RegisteredClassCount(), before + 1);
}

TEST(QclIdentity, WalkFiltersAndShortNames) {
  qcltest::SetUpLibrary();
  int hashes = 0;
  // Returning false lets the walk go on, so the callback sees all classes that pass the filters
  // and the walk itself ends with null. The third argument of the walk selects a branch and the
  // fourth leaves one out.
  auto count = [](void* user, TQCLClass) { ++*static_cast<int*>(user); return false; };
  EXPECT_EQ(WalkRegisteredClasses(count, &hashes, TQCLHash::Class(), nullptr), nullptr);
  EXPECT_EQ(hashes, 5);
  int notFormats = 0;
  WalkRegisteredClasses(count, &notFormats, nullptr, TQCLFormat::Class());
  // The nine classes left out are the formats listed in the identity table above.
  EXPECT_EQ(notFormats, static_cast<int>(RegisteredClassCount()) - 9);
  EXPECT_EQ(WalkRegisteredClasses(nullptr, nullptr, nullptr, nullptr), nullptr);
  // SHA1 descends from SHA: excluding SHA's branch also leaves out SHA-1 and SHA-256.
  int shaBranch = 0;
  WalkRegisteredClasses(count, &shaBranch, THash_SHA::Class(), nullptr);
  // Given as the third argument, THash_SHA selects its own branch: the class itself and the two
  // below it, without SHA-512.
  EXPECT_EQ(shaBranch, 3);

  // The short name is the part after the underscore; a name without one comes back whole, and null
  // gives an empty text.
  EXPECT_EQ(ShortAlgorithmName(TFormat_HEX::Class()), "HEX");
  EXPECT_EQ(ShortAlgorithmName(TCipher_Rijndael::Class()), "Rijndael");
  EXPECT_EQ(ShortAlgorithmName(TQCLObject::Class()), "TQCLObject");
  EXPECT_EQ(ShortAlgorithmName(nullptr), "");
}

TEST(QclIdentity, RegistryGoneAfterFinalisation) {
  qcltest::SetUpLibrary();
  FinalizeClassRegistry();
  EXPECT_EQ(RegisteredClassCount(), 0u);
  AddToClassRegistry(TCipher_Rijndael::Class());  // nothing happens
  EXPECT_EQ(QclError([] { CipherClassByIdentity(0xFDA1E273); }), "Class FDA1E273 is not registered");
  // Both calls are needed to undo the finalisation: the first makes the registry usable again, the
  // second fills it. Tests that run later in this process depend on it.
  InitializeClassRegistry();
  InitCipherLibrary();
  EXPECT_EQ(CipherClassByIdentity(0xFDA1E273), TCipher_Rijndael::Class());
}

TEST(QclIdentity, UnloadedModulesLeaveTheRegistry) {
  qcltest::SetUpLibrary();
  const size_t count = RegisteredClassCount();
  Dl_info libc{}, self{};
  // dladdr reports the load address of the module that holds an address. Here that is the C
  // library, and below it is this program, found through the address of a class record.
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&printf), &libc));
  ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(TCipher_Rijndael::Class()), &self));
  UnregisterModuleClasses(libc.dli_fbase);  // defines no class of ours
  EXPECT_EQ(RegisteredClassCount(), count);
  UnregisterModuleClasses(self.dli_fbase);  // the library is linked into this program
  EXPECT_EQ(RegisteredClassCount(), 0u);
  // Removing a module's classes empties the registry but does not close it, so registering again
  // is enough here, unlike after a finalisation.
  InitCipherLibrary();
  EXPECT_EQ(CipherClassByIdentity(0xFDA1E273), TCipher_Rijndael::Class());
}

TEST(QclBuffers, CombineXorSwapsAndReverse) {
  // Lengths below, at and above 4 and 8 show whether a word-wise loop loses or overruns trailing
  // bytes; 13 is three words of 4 and one byte.
  for (size_t size : {0u, 1u, 3u, 4u, 5u, 8u, 13u}) {
    const std::string a = qcltest::RandomBytes(size, 1), b = qcltest::RandomBytes(size, 2);
    std::string expect(size, '\0');
    for (size_t i = 0; i < size; ++i) expect[i] = char(a[i] ^ b[i]);
    std::string d(size, '\0');
    CombineXor(a.data(), b.data(), size, d.data());
    EXPECT_EQ(d, expect) << size;
    std::string inA = a;  // Dest may be A
    CombineXor(inA.data(), b.data(), size, inA.data());
    EXPECT_EQ(inA, expect);
  }
  EXPECT_EQ(ByteSwap32(0x11223344), 0x44332211u);
  uint32_t w[3] = {0x01020304, 0xA0B0C0D0, 0};
  // Source and destination are the same array, so the swap must also work in place.
  ByteSwap32Array(w, w, 3);
  EXPECT_EQ(w[0], 0x04030201u);
  EXPECT_EQ(w[1], 0xD0C0B0A0u);
  uint64_t q[2] = {0x0102030405060708ULL, 0};
  ByteSwap64Array(q, q, 2);
  EXPECT_EQ(q[0], 0x0807060504030201ULL);
  char r[] = "abcde";
  ReverseBytes(r, 5);
  EXPECT_STREQ(r, "edcba");
  ReverseBytes(r, 1);
  // A null pointer is accepted even with a nonzero length.
  ReverseBytes(nullptr, 5);
  EXPECT_STREQ(r, "edcba");
}

TEST(QclBuffers, OverwriteLeavesSharedTextsAlone) {
  std::string secret = "correct horse battery staple";
  std::string other = secret;  // another holder of the same text
  // Address and length are taken before the wipe, because the emptied string would report a length
  // of 0.
  const char* storage = secret.data();
  const size_t len = secret.size();
  OverwriteString(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(other, "correct horse battery staple");
  // The old storage (still owned by the emptied string) holds zeros only.
  for (size_t i = 0; i < len; ++i) EXPECT_EQ(storage[i], 0) << i;

  uint8_t buf[7];
  std::memset(buf, 0x3C, sizeof buf);
  OverwriteBuffer(buf, 0);
  // A negative length must do nothing; turned into an unsigned size it would become a huge one.
  OverwriteBuffer(buf, -3);
  EXPECT_EQ(buf[0], 0x3C);
  OverwriteBuffer(buf, 5);
  // The explicit length 7 is needed because a plain literal would end at its first zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("\0\0\0\0\0\x3C\x3C", 7));
}
