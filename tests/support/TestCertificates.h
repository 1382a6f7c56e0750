// A throw-away certificate authority for tests of HTTPS clients against local servers: a
// test CA, a server certificate for 127.0.0.1 signed by it, and a second CA that signed
// nothing (a client trusting only that one must refuse the server). Made once per test
// program with the openssl command line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qp::test {

struct TCertificates {
  std::string CA, OtherCA, Cert, Key;
};

inline const TCertificates& TestCertificates() {
  static TempDir dir("qp-test-ca");
  static TCertificates certs = [] {
    TCertificates c;
    const std::string d = dir.Path() + "/";
    c.CA = d + "ca.pem";
    c.OtherCA = d + "other.pem";
    c.Cert = d + "server.pem";
    c.Key = d + "server.key";
    const std::string ossl = "/usr/bin/openssl";
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto run = [](const std::vector<std::string>& argv) {
      std::string out;
      if (RunProgram(argv, &out) != 0) ADD_FAILURE() << "openssl failed: " << out;
    };
    std::vector<std::string> a = {ossl, "req", "-x509"};
    a.insert(a.end(), ec.begin(), ec.end());
    for (auto [key, pem, cn] : {std::tuple{d + "ca.key", c.CA, "/CN=Quillpack Test CA"},
                                std::tuple{d + "other.key", c.OtherCA, "/CN=Unrelated CA"}}) {
      std::vector<std::string> v = a;
      v.insert(v.end(), {"-keyout", key, "-out", pem, "-days", "2", "-subj", cn});
      run(v);
    }
    std::vector<std::string> req = {ossl, "req"};
    req.insert(req.end(), ec.begin(), ec.end());
    req.insert(req.end(), {"-keyout", c.Key, "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"});
    run(req);
    WriteFile(d + "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    run({ossl, "x509", "-req", "-in", d + "server.csr", "-CA", c.CA, "-CAkey", d + "ca.key", "-CAcreateserial",
         "-out", c.Cert, "-days", "2", "-extfile", d + "ext.cnf"});
    return c;
  }();
  return certs;
}

}  // namespace qp::test
