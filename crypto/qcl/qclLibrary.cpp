// The one-time set-up of the library: which classes exist for identity lookups and which are
// the defaults.
#include "crypto/qcl/qclLibrary.h"

#include "crypto/qcl/qclCiphers.h"
#include "crypto/qcl/qclFormat.h"
#include "crypto/qcl/qclHash.h"

namespace qcl {

void InitCipherLibrary() {
  for (TQCLClass c : {TFormat_Copy::Class(), TFormat_HEX::Class(), TFormat_HEXL::Class(),
                      TFormat_MIME32::Class(), TFormat_MIME64::Class(), TFormat_PGP::Class(),
                      TFormat_UU::Class(), TFormat_XX::Class(), TFormat_ESCAPE::Class()})
    AddToClassRegistry(c);
  for (TQCLClass c : {THash_SHA::Class(), THash_SHA1::Class(), THash_SHA256::Class(),
                      THash_SHA512::Class(), THash_Whirlpool::Class()})
    AddToClassRegistry(c);
  for (TQCLClass c : {TCipher_Twofish::Class(), TCipher_Rijndael::Class(), TCipher_TEAN::Class()})
    AddToClassRegistry(c);
  MakeDefaultCipherClass(TCipher_Rijndael::Class());
  MakeDefaultHashClass(THash_SHA256::Class());
  ClassIdentityBase = kLibraryIdentityBase;
}

}  // namespace qcl
