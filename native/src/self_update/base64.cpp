/*
 * Checks the text strictly before OpenSSL decodes it, since EVP_DecodeBlock tolerates surrounding
 * white space and does not report how much of its output is padding.
 */
#include "self_update/base64.h"

#include <openssl/evp.h>

namespace self_update {
namespace {

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

support::Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return support::fail("invalid base64: length is not a multiple of 4");
  std::size_t padding = 0;
  // At most two '=' count as padding; a third, as in "A===", fails the alphabet check below.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i)
    if (value_of(text[i]) < 0) return support::fail("invalid base64: unexpected character");
  // Canonical padding: the bits that the padding hides must be zero.
  if (padding > 0) {
    // "QQ==" passes, as Q is 16 and 16 & 0xF is 0; "QR==" fails, as 17 & 0xF is 1.
    int last = value_of(text[text.size() - padding - 1]);
    if ((padding == 1 && (last & 0x3)) || (padding == 2 && (last & 0xF)))
      return support::fail("invalid base64: non-canonical padding");
  }
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return support::fail("invalid base64");
  // EVP_DecodeBlock counts three bytes for each group of four: "QQ==" gives 3, less 2 for padding,
  // so 1.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace self_update
