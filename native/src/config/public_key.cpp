#include "config/public_key.h"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/err.h>

#include <fmt/format.h>

#include "config/env.h"
#include "config/settings.h"
#include "support/base64.h"
#include "support/unicode.h"

namespace config {
namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BigNum big(BIGNUM* n) { return BigNum(n, &BN_free); }

// Whether the 32 bytes are the compressed form of a point on edwards25519: with y taken mod p
// (a non-canonical y is accepted, as the ordinary verification accepts it), the curve equation
// needs x² = (y² − 1) / (d·y² + 1) to be a square mod p. The sign bit picks a root and never
// makes a square fail.
bool decodes_to_point(const PublicKey& key) {
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  BigNum p = big(BN_new()), d = big(BN_new()), y = big(nullptr), y2 = big(BN_new()), u = big(BN_new()),
         v = big(BN_new()), x2 = big(BN_new()), t = big(BN_new());
  if (!ctx || !p || !d || !y2 || !u || !v || !x2 || !t) return false;

  // p = 2^255 − 19, d = −121665 / 121666 mod p
  if (!BN_set_bit(p.get(), 255) || !BN_sub_word(p.get(), 19)) return false;
  if (!BN_set_word(t.get(), 121666) || !BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get())) return false;
  if (!BN_set_word(d.get(), 121665) || !BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get())) return false;
  if (!BN_sub(d.get(), p.get(), d.get())) return false;

  PublicKey bytes = key;
  bytes[31] &= 0x7f;
  y.reset(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!y || !BN_nnmod(y.get(), y.get(), p.get(), ctx.get())) return false;

  if (!BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get())) return false;
  if (!BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get())) return false;
  if (!BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get())) return false;
  if (!BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get())) return false;
  // d is not a square mod p, so d·y² + 1 is never 0 and always invertible.
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  if (!BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get())) return false;
  if (BN_is_zero(x2.get())) return true;
  bool square = BN_mod_sqrt(t.get(), x2.get(), p.get(), ctx.get()) != nullptr;
  ERR_clear_error();  // "not a square" is an answer here, not a fault to leave queued
  return square;
}

}  // namespace

std::string refusal_text() {
  return fmt::format(
      "No release signing key is configured, so updates cannot be verified and are refused. Generate one with:  "
      "openssl genpkey -algorithm ed25519 -out ~/.quorvander/manifest-signing.key  then bake its public key "
      "into {}.",
      settings::kReleaseKeySource);
}

support::Result<PublicKey> public_key() {
  std::string text = env_text("QUOR_RELEASE_PUBKEY").value_or(std::string(settings::kReleasePublicKey));
  std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty()) return support::fail(refusal_text());

  auto decoded = support::base64_decode(trimmed);
  if (!decoded) return support::fail(fmt::format("release public key is not valid base64: {}", decoded.error()));
  if (decoded->size() != 32)
    return support::fail(fmt::format("release public key must be 32 bytes, got {}", decoded->size()));

  PublicKey key;
  std::copy(decoded->begin(), decoded->end(), key.begin());
  if (!decodes_to_point(key))
    return support::fail(
        "release public key is not a valid ed25519 key: the bytes do not decode to a point on the curve");
  return key;
}

}  // namespace config
