#pragma once
// Blobs on a TestServer the way the release CDN holds them: blobs/{S[0..2]}/{S} and its .zst.
#include <string>
#include <string_view>

#include "manifest/manifest.h"
#include "support/test_server.h"

namespace testkit {

std::string zstd_compress(std::string_view bytes, int level = 3);

// Bytes of length n that compress, but not to nothing; `seed` varies them.
std::string sample_bytes(std::size_t n, unsigned seed = 1);

// Serves `bytes` as a blob (and its .zst when `compressed`) under the server's root path "";
// answers the entry: `path`, size, sha256 and, when compressed, zsize.
manifest::FileEntry serve_blob(TestServer& server, std::string path, std::string_view bytes, bool compressed);

// "/blobs/{S[0..2]}/{S}" on the server.
std::string blob_path(std::string_view sha256);

}  // namespace testkit
