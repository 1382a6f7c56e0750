// RIPEMD-160 digest component.
#pragma once

#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

// Adds a constructor and a class reference; the hashing itself is inherited from TDigest32.
class TQCC_ripemd160 : public detail::TDigest32 {
public:
    TQCC_ripemd160();

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }
};

}  // namespace qcc
