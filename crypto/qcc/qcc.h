// The component cipher library in one include.
#pragma once

#include "crypto/qcc/qccBase.h"
#include "crypto/qcc/qccMD5.h"
#include "crypto/qcc/qccRijndael.h"
#include "crypto/qcc/qccRipemd160.h"
#include "crypto/qcc/qccSHA1.h"
#include "crypto/qcc/qccSHA256.h"
#include "crypto/qcc/qccSHA512.h"
