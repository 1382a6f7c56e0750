// MD5 digest component (RFC 1321).
#pragma once

#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

class TQCC_md5 : public detail::TDigest32 {
public:
    TQCC_md5();

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }
};

}  // namespace qcc
