/*
 * Makes payloads for tests and serves them on a TestServer under paths built from their SHA-256.
 * The manifest entry it hands back is filled from the very bytes served, so hash and sizes match
 * them.
 */
#include "support/blob_store.h"

#include <zstd.h>

#include <stdexcept>

#include "install/digest.h"

namespace testkit {

std::string zstd_compress(std::string_view bytes, int level) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  // The buffer had worst-case size; zsize is taken from the trimmed length.
  out.resize(n);
  return out;
}

std::string sample_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // A small alphabet with runs: zstd shrinks it, and every offset differs from its neighbours.
    s[i] = static_cast<char>('a' + ((x >> 16) % 7));
  }
  return s;
}

std::string blob_path(std::string_view sha256) {
  return "/blobs/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256);
}

manifest::FileEntry serve_blob(TestServer& server, std::string path, std::string_view bytes, bool compressed) {
  manifest::FileEntry e;
  e.path = std::move(path);
  e.size = bytes.size();
  // Hash and size describe the uncompressed bytes, and the .zst copy is filed under that same
  // hash.
  e.sha256 = install::sha256_hex(bytes);
  server.put(blob_path(e.sha256), std::string(bytes));
  if (compressed) {
    std::string z = zstd_compress(bytes);
    e.zsize = z.size();
    server.put(blob_path(e.sha256) + ".zst", std::move(z));
  }
  return e;
}

}  // namespace testkit
