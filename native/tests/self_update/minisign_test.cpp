/*
 * Checks the base64 decoder and the minisign parsing and verification that decide whether an
 * update is accepted. Keys and signatures come from the minisign program through MinisignKey, so
 * agreement is tested against the real tool and not against the updater's own idea of the format.
 * Malformed inputs are made by altering those real files one part at a time, and valid
 * counterparts are checked beside them.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "self_update/base64.h"
#include "self_update/minisign.h"

namespace {

namespace ms = self_update::minisign;
using selfupdate_test::MinisignKey;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// value() throws on an error, so a key that does not decode or parse fails the test at once.
ms::PublicKey key_of(const MinisignKey& key) {
  return ms::parse_public_key(self_update::base64_decode(key.pubkey_setting()).value()).value();
}

TEST(Base64, DecodesOnlyCanonicalText) {
  struct Case {
    std::string text;
    bool valid;
    std::string decoded;
  };
  // `Zh==` and `Zm9=` have the right shape but leftover bits that are not zero: `f` ends in `g`
  // (100000), while `h` (100001) sets a bit that decoding would drop. Accepting them would give
  // one value several spellings. The length 4 is explicit because the expected bytes begin with a
  // null, which would end a C string.
  const std::vector<Case> cases = {
      {"", true, ""},          {"Zg==", true, "f"},   {"Zm8=", true, "fo"},  {"Zm9v", true, "foo"},
      {"AAEC/w==", true, std::string("\x00\x01\x02\xff", 4)},
      {"Zg=", false, ""},      {"Zh==", false, ""},   {"Zm9=", false, ""},  {"Zm9v\n", false, ""},
      {"Zm 9", false, ""},     {"Zm9-", false, ""},   {"=Zm9", false, ""},  {"Z===", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto out = self_update::base64_decode(c.text);
    EXPECT_EQ(out.has_value(), c.valid);
    if (c.valid && out) {
      EXPECT_EQ(*out, c.decoded);
    }
  }
}

TEST(Minisign, VerifiesRealSignaturesInBothModes) {
  MinisignKey key;
  const std::string data = "the bytes of an update archive\n";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    auto sig = ms::parse_signature(key.signature_file(data, "timestamp:1\tversion:0.8.0", legacy));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tversion:0.8.0");
    EXPECT_TRUE(ms::verify(key_of(key), *sig, bytes(data)).has_value());

    // One extra byte in the data must break both modes.
    auto tampered = ms::verify(key_of(key), *sig, bytes(data + "x"));
    ASSERT_FALSE(tampered.has_value());
    EXPECT_NE(tampered.error().find("signature"), std::string::npos);
  }
}

TEST(Minisign, RefusesAnotherKeyAndAnAlteredTrustedComment) {
  MinisignKey key, other;
  const std::string data = "payload";
  auto sig = ms::parse_signature(other.signature_file(data, "version:0.8.0", false)).value();

  auto wrong_key = ms::verify(key_of(key), sig, bytes(data));
  ASSERT_FALSE(wrong_key.has_value());
  // The message names the key that made the signature, not the one configured, so the id looked
  // for is that of `other`.
  EXPECT_NE(wrong_key.error().find(ms::key_id_hex(key_of(other).key_id)), std::string::npos) << wrong_key.error();
  EXPECT_NE(wrong_key.error().find("signature"), std::string::npos);

  // Same key id, different key: the key-id check alone must not be what guards.
  ms::PublicKey impostor = key_of(key);
  impostor.key_id = key_of(other).key_id;
  EXPECT_FALSE(ms::verify(impostor, sig, bytes(data)).has_value());

  // The trusted comment is covered by the global signature.
  ms::Signature altered = sig;
  altered.trusted_comment = "version:0.9.0";
  auto comment = ms::verify(key_of(other), altered, bytes(data));
  ASSERT_FALSE(comment.has_value());
  EXPECT_NE(comment.error().find("trusted comment"), std::string::npos) << comment.error();
  // The untouched signature still passes with the same key and data, so the refusal above is due
  // to the comment alone.
  EXPECT_TRUE(ms::verify(key_of(other), sig, bytes(data)).has_value());
}

TEST(Minisign, KeyIdIsPrintedAsMinisignPrintsIt) {
  MinisignKey key;
  std::string file = self_update::base64_decode(key.pubkey_setting()).value();
  std::string first_line = file.substr(0, file.find('\n'));
  EXPECT_EQ(first_line, "untrusted comment: minisign public key " + ms::key_id_hex(key_of(key).key_id));
}

TEST(Minisign, RejectsMalformedFiles) {
  MinisignKey key;
  const std::string pub = self_update::base64_decode(key.pubkey_setting()).value();
  const std::string sig = key.signature_file("x", "c", false);
  auto line = [](const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  const std::string key_line = line(pub, 1);
  const std::string sig_line = line(sig, 1);
  const std::string global_line = line(sig, 3);

  // Cutting four characters leaves valid base64 that is three bytes short. `Xx` plus 40 bytes has
  // the right 42 bytes but an unknown algorithm, so length and algorithm are tested apart.
  const std::vector<std::string> bad_keys = {
      "",
      key_line + "\n",
      "comment: x\n" + key_line + "\n",
      "untrusted comment: x\n" + key_line.substr(0, key_line.size() - 4) + "\n",
      "untrusted comment: x\n" + selfupdate_test::base64("Xx" + std::string(40, 'a')) + "\n",
      "untrusted comment: x\n" + key_line + "\nextra\n",
  };
  for (const auto& text : bad_keys) EXPECT_FALSE(ms::parse_public_key(text).has_value()) << text;
  // The same key with Windows line endings is accepted, which also shows that `key_line` itself is
  // not why the others fail.
  EXPECT_TRUE(ms::parse_public_key("untrusted comment: x\r\n" + key_line + "\r\n").has_value());

  // As with the keys, `EX` plus 72 bytes has the proper length of 74 and only the algorithm is
  // wrong.
  const std::vector<std::string> bad_sigs = {
      "",
      "untrusted comment: a\n" + sig_line + "\ntrusted comment: c\n",
      "untrusted comment: a\n" + sig_line + "\nuntrusted comment: c\n" + global_line + "\n",
      "untrusted comment: a\n" + selfupdate_test::base64("EX" + std::string(72, 'a')) + "\ntrusted comment: c\n" +
          global_line + "\n",
      "untrusted comment: a\n" + sig_line + "\ntrusted comment: c\n" + selfupdate_test::base64("short") + "\n",
  };
  for (const auto& text : bad_sigs) EXPECT_FALSE(ms::parse_signature(text).has_value()) << text;
  EXPECT_TRUE(ms::parse_signature(sig).has_value());
}

}  // namespace
