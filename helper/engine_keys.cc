/*
 * Runs the engine programs for a key pair or a version and turns their text output into reply
 * payloads. Both key commands go through keysReply, which differs for them only in the program run
 * and in how strictly parseKeyPair matches the public key's name.
 */
#include "engine_keys.h"

#include <cctype>

#include "child_process.h"
#include "paths.h"
#include "text.h"

namespace {

constexpr size_t kVersionLineMax = 511;

std::string keysReply(const std::vector<std::string>& argv, bool exactPublic) {
  pid_t pid;
  int fd;
  if (!spawnWithPipe({.argv = argv}, pid, fd)) return "ERR\nkeygen_failed";
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  const std::string output = readToEnd(fd);
  waitForChild(pid);
  const KeyPair keys = parseKeyPair(output, exactPublic);
  // Success is judged by the output alone: both values must be there.
  if (keys.privateKey.empty() || keys.publicKey.empty()) return "ERR\nkeygen_failed";
  return "OK\n" + keys.privateKey + "\n" + keys.publicKey;
}

}  // namespace

KeyPair parseKeyPair(const std::string& output, bool exactPublic) {
  KeyPair keys;
  for (const std::string& line : splitBy(output, '\n')) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name;
    for (char c : line.substr(0, colon)) {
      // The casts matter: isspace and tolower are undefined for negative char values.
      if (!std::isspace(static_cast<unsigned char>(c))) {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      }
    }
    const std::string value = trim(line.substr(colon + 1));
    if (name == "privatekey")
      keys.privateKey = value;
    else if (exactPublic ? name == "publickey" : name.find("publickey") != std::string::npos)
      keys.publicKey = value;
  }
  return keys;
}

std::string wireGuardKeysReply() {
  return keysReply({kBinDir + "/sing-box", "generate", "wg-keypair"}, true);
}

std::string realityKeysReply() { return keysReply({kBinDir + "/xray", "x25519"}, false); }

std::string xrayVersionReply() {
  const std::string output = runCapture({kBinDir + "/xray", "version"});
  const std::string line = output.substr(0, output.find('\n'));
  return "OK\n" + trim(line.substr(0, kVersionLineMax));
}
