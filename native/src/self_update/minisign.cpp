/*
 * Parses minisign key and signature files and checks the two Ed25519 signatures that a signature
 * file carries. The parsers split the text into lines, decode the base64 ones and cut the bytes
 * into fixed fields, so that verify works on arrays of known size. Blake2b512 supplies the digest
 * of the prehashed form, either inside verify or fed by a caller while the data arrives. Parsing
 * proves nothing: the trusted comment may be relied on only after verify has succeeded.
 */
#include "self_update/minisign.h"

#include <memory>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "self_update/base64.h"

namespace self_update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines without their '\n' (and a '\r' before it); a final newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line, which counts towards
  // the line totals the parsers demand. The views point into `text` and must not outlive it.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  // Reads N bytes without a bounds check, so the parsers compare the decoded length before they
  // call this.
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& sig,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 does its own hashing, so OpenSSL wants a null digest type here and the whole message
  // in the single EVP_DigestVerify call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

constexpr std::string_view kNoBlake2b = "signature check failed: BLAKE2b-512 is not available";

}  // namespace

struct Blake2b512::Ctx {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md{EVP_MD_CTX_new()};
};

Blake2b512::Blake2b512() : ctx_(std::make_unique<Ctx>()) {
  // Neither the constructor nor update can answer an error, so a failure is kept in failed_, turns
  // later updates into no-ops and surfaces in finish.
  failed_ = !ctx_->md || EVP_DigestInit_ex(ctx_->md.get(), EVP_blake2b512(), nullptr) != 1;
}
// Defined here because destroying the unique_ptr needs the complete Ctx, which the header only
// declares.
Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view piece) {
  if (!failed_ && EVP_DigestUpdate(ctx_->md.get(), piece.data(), piece.size()) != 1) failed_ = true;
}

support::Result<Blake2bDigest> Blake2b512::finish() {
  Blake2bDigest digest{};
  unsigned int size = 0;
  // Since success also sets failed_, a second finish is an error and not a second digest.
  if (failed_ || EVP_DigestFinal_ex(ctx_->md.get(), digest.data(), &size) != 1 || size != digest.size())
    return support::fail(std::string(kNoBlake2b));
  failed_ = true;  // finished: nothing more can be fed
  return digest;
}

std::string key_id_hex(const KeyId& id) {
  std::uint64_t value = 0;
  // Runs from the last byte to the first, which makes byte 0 the lowest: 01 02 followed by six
  // zero bytes becomes 0x0201 and prints as "201".
  for (std::size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
  return fmt::format("{:X}", value);
}

support::Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return support::fail("invalid public key: expected an untrusted comment line and a key line");
  auto raw = base64_decode(lines[1]);
  if (!raw) return support::fail("invalid public key: " + raw.error());
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42, which keeps the substr offsets below
  // in range.
  if (raw->size() != 42) return support::fail("invalid public key: wrong length");
  if (raw->substr(0, 2) != "Ed") return support::fail("invalid public key: unsupported algorithm");
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

support::Result<Signature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return support::fail("invalid signature: expected four lines with an untrusted and a trusted comment");
  auto raw = base64_decode(lines[1]);
  if (!raw) return support::fail("invalid signature: " + raw.error());
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (raw->size() != 74) return support::fail("invalid signature: wrong length");
  Signature sig;
  std::string_view tag = std::string_view(*raw).substr(0, 2);
  if (tag == "ED")
    sig.prehashed = true;
  else if (tag != "Ed")
    return support::fail("invalid signature: unsupported algorithm");
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global) return support::fail("invalid signature: global signature: " + global.error());
  if (global->size() != 64) return support::fail("invalid signature: global signature has the wrong length");
  copy_into(sig.global_signature, *global);
  return sig;
}

support::Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
                             const Blake2bDigest* prehash) {
  // Neither signature covers the key id. Comparing it first gives a signature from another key its
  // own error instead of a plain mismatch.
  if (key.key_id != sig.key_id)
    return support::fail(fmt::format("signature was made with key {}, not with the trusted key {}",
                                     key_id_hex(sig.key_id), key_id_hex(key.key_id)));
  bool good = false;
  if (sig.prehashed) {
    Blake2bDigest digest{};
    if (prehash) {
      // Not compared with `data`: the caller must have hashed exactly the same bytes.
      digest = *prehash;
    } else {
      Blake2b512 hash;
      hash.update({reinterpret_cast<const char*>(data.data()), data.size()});
      digest = TRY(hash.finish());
    }
    good = ed25519_verify(key.key, sig.signature, digest);
  } else {
    good = ed25519_verify(key.key, sig.signature, data);
  }
  if (!good) return support::fail("signature verification failed: the data does not match its signature");

  // The signed message is the 64 signature bytes followed by the comment without its "trusted
  // comment: " prefix, so a comment cannot be moved to another signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key.key, sig.global_signature, global))
    return support::fail("signature verification failed: the trusted comment does not match its signature");
  return {};
}

}  // namespace self_update::minisign
