/*
 * Builds a small certificate authority and server certificates signed by it, using OpenSSL with
 * P-256 keys. The authority keeps its own certificate and key as PEM text; issue() parses them,
 * makes a fresh key, signs a certificate for the given names and returns both as PEM. Root and
 * server certificates pass through the same builder and differ in issuer and extensions. An issued
 * certificate comes without its issuer, so a client has to be given the authority's certificate to
 * accept it. Failures of the checked OpenSSL calls become exceptions.
 */
#include "tests/support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// Takes the writer as a parameter so that keys and certificates share the handling of the memory
// BIO.
std::string toPem(auto write, auto* object) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  check(write(bio.get(), object), "PEM output");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The data still belongs to the BIO, so it is copied with its explicit length before the BIO is
  // freed.
  return std::string(data, size);
}

std::string keyPem(EVP_PKEY* key) {
  return toPem(
      [](BIO* bio, EVP_PKEY* k) {
        // The null cipher writes the key unencrypted, so reading it back needs no passphrase.
        return PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
      },
      key);
}

std::string certificateText(X509* certificate) {
  return toPem([](BIO* bio, X509* c) { return PEM_write_bio_X509(bio, c) == 1; }, certificate);
}

Key readKey(const std::string& pem) {
  // The BIO reads straight from the string's memory without copying it, so the string must outlive
  // the BIO.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  check(key != nullptr, "reading a key");
  return key;
}

Certificate readCertificate(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  check(certificate != nullptr, "reading a certificate");
  return certificate;
}

void addExtension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  // The certificate takes a copy, which is why the extension is freed here; -1 appends it after
  // the existing ones.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Signed by issuer, or self-signed when issuer is null.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                           EVP_PKEY* issuerKey,
                           const std::vector<std::pair<int, std::string>>& extensions) {
  Certificate certificate(X509_new(), X509_free);
  X509* c = certificate.get();
  X509_set_version(c, X509_VERSION_3);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within eight bytes: a first byte of 0xFF becomes 0x7F,
  // where DER would otherwise put a zero byte in front to keep the number positive.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
  BN_free(number);
  // Starting an hour in the past keeps the certificate valid for a peer whose clock runs slightly
  // behind; it ends a week from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
  // Has to come before the extensions, since the "hash" subject key identifier is computed from
  // this key.
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX context;
  // The context tells the extension code whose key identifier to refer to; a self-signed
  // certificate is its own issuer.
  X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) addExtension(c, context, nid, value);
  // Signing comes last because the signature covers all fields set above. X509_sign returns the
  // signature's size, or 0 on failure.
  check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "signing");
  return certificate;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& name) {
  Key key = newKey();
  // Passing no issuer and its own key makes the certificate self-signed. Its subject key
  // identifier is needed later: issued certificates refer to it through "keyid:always".
  Certificate certificate = newCertificate(key.get(), name, nullptr, key.get(),
                                           {{NID_basic_constraints, "critical,CA:TRUE"},
                                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                            {NID_subject_key_identifier, "hash"}});
  self_ = {certificateText(certificate.get()), keyPem(key.get())};
}

CertifiedKey TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                             const std::vector<std::string>& ipAddresses) const {
  Key caKey = readKey(self_.privateKeyPem);
  Certificate caCertificate = readCertificate(self_.certificatePem);
  std::string alternativeNames;
  for (const auto& name : dnsNames) alternativeNames += ",DNS:" + name;
  for (const auto& address : ipAddresses) alternativeNames += ",IP:" + address;
  Key key = newKey();
  Certificate certificate =
      newCertificate(key.get(), dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front(),
                     caCertificate.get(), caKey.get(),
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_key_identifier, "hash"},
                      {NID_authority_key_identifier, "keyid:always"},
                      {NID_subject_alt_name, alternativeNames.substr(1)}});
  return {certificateText(certificate.get()), keyPem(key.get())};
}

const TestCertificateAuthority& testCa() {
  // A function-local static is initialised once even when several threads arrive together, so
  // certificates issued through it share one root.
  static const TestCertificateAuthority ca("Loopback Test CA");
  return ca;
}

const CertifiedKey& localhostCertificate() {
  static const CertifiedKey certificate = testCa().issue({"localhost"}, {"127.0.0.1"});
  return certificate;
}

}  // namespace test_support
