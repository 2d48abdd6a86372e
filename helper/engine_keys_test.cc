/*
 * Pins how parseKeyPair matches names and cuts values, using literal output text so that no engine
 * program is run.
 */
#include "engine_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseKeyPairTest, WireGuardNeedsTheExactPublicName) {
  const KeyPair keys =
      parseKeyPair("PrivateKey: priv\nPublic Key : pub \nOther: x\nno colon\n", true);
  EXPECT_EQ(keys.privateKey, "priv");
  EXPECT_EQ(keys.publicKey, "pub");
  // "thepublickey" contains the name but is not equal to it, so the strict form leaves the key
  // empty.
  EXPECT_EQ(parseKeyPair("PrivateKey: a\nThe PublicKey: b\n", true).publicKey, "");
}

TEST(ParseKeyPairTest, RealityAcceptsANameThatContainsPublicKey) {
  const KeyPair keys = parseKeyPair("Private key: a\nPassword (PublicKey): b\n", false);
  EXPECT_EQ(keys.privateKey, "a");
  EXPECT_EQ(keys.publicKey, "b");
}

// Only the first colon separates name from value, and the carriage return is trimmed off.
TEST(ParseKeyPairTest, LaterLineReplacesAndValueKeepsItsColons) {
  const KeyPair keys = parseKeyPair("PrivateKey: a\nPrivateKey: b:c\r\n", true);
  EXPECT_EQ(keys.privateKey, "b:c");
}

}  // namespace
