// SHA-256 digest component (FIPS 180-2).
#pragma once

#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

class TQCC_sha256 : public detail::TDigest32 {
public:
    TQCC_sha256();

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }
};

}  // namespace qcc
