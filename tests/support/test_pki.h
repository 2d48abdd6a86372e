#pragma once

// Certificates made at run time for loopback TLS peers, so that no key lives in the tree.

#include <string>
#include <vector>

namespace test_support {

struct CertifiedKey {
  std::string certificatePem;
  std::string privateKeyPem;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& name);

  const std::string& certificatePem() const { return self_.certificatePem; }

  // A server certificate for these names ("localhost") and addresses ("127.0.0.1").
  CertifiedKey issue(const std::vector<std::string>& dnsNames,
                     const std::vector<std::string>& ipAddresses) const;

 private:
  CertifiedKey self_;
};

// The CA that loopback stand-ins use unless a test wants another; made once per process.
const TestCertificateAuthority& testCa();
// A certificate of testCa() for "localhost" and 127.0.0.1.
const CertifiedKey& localhostCertificate();

}  // namespace test_support
