// Everything of the class-based cipher library in one include.
#pragma once

#include "crypto/qcl/qclBase.h"
#include "crypto/qcl/qclCRC.h"
#include "crypto/qcl/qclCipher.h"
#include "crypto/qcl/qclCiphers.h"
#include "crypto/qcl/qclFormat.h"
#include "crypto/qcl/qclHash.h"
#include "crypto/qcl/qclRandom.h"
