#pragma once
// minisign public keys and signatures, verified with OpenSSL's Ed25519 and BLAKE2b-512.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace self_update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the data
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature ‖ trusted comment
};

// The key id as minisign prints it: the little-endian number in upper-case hexadecimal,
// without leading zeros.
std::string key_id_hex(const KeyId& id);

// The public-key file: an untrusted-comment line, then the base64 of the 42-byte key.
support::Result<PublicKey> parse_public_key(std::string_view file_text);
// The signature file: untrusted comment, signature, trusted comment, global signature.
support::Result<Signature> parse_signature(std::string_view file_text);

using Blake2bDigest = std::array<std::uint8_t, 64>;

// BLAKE2b-512 fed piece by piece, so that the prehashed form never needs the data whole.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  void update(std::string_view piece);
  support::Result<Blake2bDigest> finish();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  bool failed_ = false;
};

// Checks the key ids, the signature over `data` and the global signature over the trusted
// comment. A prehashed signature uses `prehash` when given (the BLAKE2b-512 of `data`, taken
// as it arrived) instead of hashing `data` again. Every error text names the signature.
support::Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
                             const Blake2bDigest* prehash = nullptr);

}  // namespace self_update::minisign
