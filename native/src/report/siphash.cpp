/*
 * Computes SipHash through OpenSSL's EVP_MAC interface and turns the eight output bytes into one
 * integer. A failing library call ends in an empty result, and the handles are freed by their
 * owners.
 */
#include "report/siphash.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace report {
namespace {

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

std::optional<std::uint64_t> siphash(const std::array<unsigned char, 16>& key, std::span<const unsigned char> data,
                      unsigned c_rounds, unsigned d_rounds) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
  if (!mac) return std::nullopt;
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) return std::nullopt;
  // OpenSSL's SipHash gives 16 bytes unless a size is set. The params hold pointers to size,
  // c_rounds and d_rounds, so these must live until EVP_MAC_init has read them.
  unsigned size = 8;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) return std::nullopt;
  if (EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1) return std::nullopt;
  unsigned char out[8];
  std::size_t written = 0;
  if (EVP_MAC_final(ctx.get(), out, &written, sizeof out) != 1 || written != sizeof out) return std::nullopt;
  // The MAC's bytes are the hash value in little-endian order.
  std::uint64_t value = 0;
  // Starts with the most significant byte, out[7]: bytes 02 01 followed by six zeros give 0x0102.
  for (int k = 7; k >= 0; --k) value = (value << 8) | out[k];
  return value;
}

}  // namespace report
