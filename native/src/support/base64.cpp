/*
 * Decoding walks the text itself first, so that a fault can be named with its symbol and offset,
 * and passes it to OpenSSL once its form has been checked. Encoding is one OpenSSL call whose
 * buffer is then cut to length.
 */
#include "support/base64.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace support {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(char c) {
  std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string show(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("0x{:02x}", byte);
}

}  // namespace

Result<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // Without padding find gives npos, which min turns into the full length.
  const std::size_t data = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i < data ? symbol_value(text[i]) < 0 : text[i] != '=')
      return fail(fmt::format("invalid symbol {} at offset {}", show(text[i]), i));
  }
  const std::size_t padding = text.size() - data;
  if (data % 4 == 1) return fail("invalid input length");
  if (padding != (4 - data % 4) % 4) return fail("invalid padding");
  // The last symbol of a short group may carry only bits that belong to a decoded byte.
  const unsigned stray_mask = data % 4 == 2 ? 0x0f : data % 4 == 3 ? 0x03 : 0;
  // Two symbols carry 12 bits for one byte, so the low four must be zero: `QQ==` ends in Q (16)
  // and passes, `QR==` ends in R (17) and is refused.
  if (stray_mask && (symbol_value(text[data - 1]) & stray_mask))
    return fail(fmt::format("invalid last symbol {} at offset {}", show(text[data - 1]), data - 1));

  std::vector<unsigned char> out(text.size() / 4 * 3);
  if (!text.empty()) {
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return fail("invalid input length");
  }
  // EVP_DecodeBlock counts padding as zero bytes: `QQ==` yields three bytes, and two are dropped
  // here.
  out.resize(out.size() - padding);
  return out;
}

std::string base64_encode(std::span<const unsigned char> bytes) {
  // The extra byte takes the NUL that EVP_EncodeBlock writes and leaves out of its count: 4 bytes
  // need 8 + 1.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace support
