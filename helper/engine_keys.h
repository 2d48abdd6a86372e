#pragma once

#include <string>

// Key pairs and the version line from the engine programs. Reply payloads.

// WGKEYS: sing-box "generate wg-keypair".
std::string wireGuardKeysReply();
// GENKEYS: xray "x25519".
std::string realityKeysReply();
// XRAYVERSION: the first line of xray "version".
std::string xrayVersionReply();

struct KeyPair {
  std::string privateKey;
  std::string publicKey;
};

// Lines "name: value"; names compared with white space removed and letters lower-cased. With
// exactPublic the public key's name must be "publickey", else it need only contain it.
KeyPair parseKeyPair(const std::string& output, bool exactPublic);
