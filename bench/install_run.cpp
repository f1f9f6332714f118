// The install benchmark's helper: generates release files, lays them out as the CDN holds them,
// signs the manifest into an install root as the pending pair, and runs the real install or
// repair. bench/install drives it; nothing here is part of the launcher.
//
//   bench_install gen DIR COUNT BYTES SEED [flat]   COUNT files of BYTES each under DIR (100 a folder
//                                                   when more than 100; with flat all in DIR/all)
//   bench_install layout SRC CDN KIND [zst|raw]      blobs of every file under SRC; prints a listing
//   bench_install manifest ROOT VERSION COUNTER      listing on stdin -> signed pending pair; prints the key
//   bench_install run install|repair                 one real run from the environment; prints the outcome
//   bench_install fsync                              fsyncs every file named on stdin
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <zstd.h>

#include "lib/cancel_flag.h"
#include "support/release_builder.h"
#include "update/run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

int usage() {
  std::fprintf(stderr, "see the comment at the top of bench/install_run.cpp\n");
  return 2;
}

// Half random, half a repeated run: compresses about 2:1, like game data rather than noise.
void fill(std::vector<char>& buffer, std::uint64_t& state) {
  for (std::size_t i = 0; i < buffer.size(); i += 512) {
    const std::size_t end = std::min(buffer.size(), i + 512);
    for (std::size_t j = i; j < end; ++j) {
      if ((j - i) < 256) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        buffer[j] = static_cast<char>(state);
      } else {
        buffer[j] = static_cast<char>('a' + (j % 26));
      }
    }
  }
}

int gen(const fs::path& dir, std::uint64_t count, std::uint64_t bytes, std::uint64_t seed, bool flat) {
  std::vector<char> buffer;
  for (std::uint64_t n = 0; n < count; ++n) {
    std::uint64_t state = (seed + 1) * 0x9E3779B97F4A7C15ull + n * 0xBF58476D1CE4E5B9ull + 1;
    const fs::path file =
        dir / (flat          ? fs::path("all") / ("f" + std::to_string(n))
               : count > 100 ? fs::path("d" + std::to_string(n / 100)) / ("f" + std::to_string(n))
                             : fs::path("file" + std::to_string(n) + ".pak"));
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = bytes; left > 0;) {
      buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      fill(buffer, state);
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      left -= buffer.size();
    }
    if (!out) return 1;
  }
  return 0;
}

std::string hex(const unsigned char* d, unsigned n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

// Streams `file` once: its digest, and (when zst) its compressed form into `zst_out`.
std::string digest_and_compress(const fs::path& file, const fs::path* zst_out, std::uint64_t* zsize) {
  std::ifstream in(file, std::ios::binary);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  ZSTD_CCtx* cctx = zst_out ? ZSTD_createCCtx() : nullptr;
  std::ofstream zout;
  if (cctx) {
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    zout.open(*zst_out, std::ios::binary | std::ios::trunc);
  }
  std::vector<char> buffer(kChunk), zbuffer(ZSTD_CStreamOutSize());
  *zsize = 0;
  for (;;) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const bool last = got < buffer.size();
    EVP_DigestUpdate(md, buffer.data(), got);
    if (cctx) {
      ZSTD_inBuffer input{buffer.data(), got, 0};
      const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
      bool finished = false;
      while (!finished) {
        ZSTD_outBuffer output{zbuffer.data(), zbuffer.size(), 0};
        const std::size_t remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
        zout.write(zbuffer.data(), static_cast<std::streamsize>(output.pos));
        *zsize += output.pos;
        finished = last ? remaining == 0 : input.pos == input.size;
      }
    }
    if (last) break;
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(md, d, &n);
  EVP_MD_CTX_free(md);
  if (cctx) ZSTD_freeCCtx(cctx);
  return hex(d, n);
}

// Lines "KIND PATH SIZE SHA256 ZSIZE|-", paths relative to SRC, in sorted order.
int layout(const fs::path& src, const fs::path& cdn, const std::string& kind, bool zst) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const fs::path tmp = cdn / "blobs" / "incoming.zst";
    fs::create_directories(tmp.parent_path());
    std::uint64_t zsize = 0;
    const std::string sha = digest_and_compress(file, zst ? &tmp : nullptr, &zsize);
    const fs::path blob = cdn / "blobs" / sha.substr(0, 2) / sha;
    fs::create_directories(blob.parent_path());
    std::error_code ec;
    fs::remove(blob, ec);
    fs::create_hard_link(file, blob, ec);
    if (ec) fs::copy_file(file, blob, fs::copy_options::overwrite_existing);
    if (zst) fs::rename(tmp, blob.string() + ".zst");
    std::cout << kind << ' ' << fs::relative(file, src).string() << ' ' << fs::file_size(file) << ' ' << sha << ' '
              << (zst ? std::to_string(zsize) : "-") << '\n';
  }
  return 0;
}

int manifest_cmd(const fs::path& root, const std::string& version, std::uint64_t counter) {
  testkit::ReleaseSpec spec;
  spec.game_version = version;
  spec.release_counter = counter;
  spec.tree_root = "Quorvander.app";
  manifest::Manifest m = testkit::build_manifest(spec);
  std::string kind, path, sha, zsize;
  std::uint64_t size = 0;
  std::string identity;
  while (std::cin >> kind >> path >> size >> sha >> zsize) {
    manifest::FileEntry e{path, size, sha, 0, std::nullopt};
    if (zsize != "-") e.zsize = std::stoull(zsize);
    if (kind == "tree") {
      m.executable_tree.files.push_back(e);
      m.executable_tree.size += size;
      identity += path + ":" + sha + ";";
    } else {
      m.content.push_back(e);
    }
  }
  if (m.executable_tree.files.empty()) m.executable_tree.root.clear();
  m.executable_tree.sha256 = testkit::sha256_hex(identity);
  const testkit::SigningKey key = testkit::SigningKey::from_seed({7});
  const std::string document = testkit::manifest_document(m);
  fs::create_directories(root);
  std::ofstream(root / "pending-manifest.json", std::ios::binary | std::ios::trunc) << document;
  std::ofstream(root / "pending-manifest.json.sig", std::ios::binary | std::ios::trunc) << key.sign(document);
  std::cout << key.public_key_base64() << '\n';
  return 0;
}

int run(bool repair) {
  lib::CancelFlag cancel = lib::make_cancel_flag();
  std::uint64_t events = 0;
  auto outcome = update::run([&](const update::ProgressEvent&) { ++events; }, cancel, repair);
  if (!outcome) {
    std::fprintf(stderr, "run failed: %s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("%s events=%llu\n", update::to_json(*outcome).dump().c_str(), static_cast<unsigned long long>(events));
  return 0;
}

int fsync_each() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const int fd = ::open(line.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) return 1;
    ::close(fd);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "gen" && (argc == 6 || (argc == 7 && std::strcmp(argv[6], "flat") == 0)))
    return gen(argv[2], std::stoull(argv[3]), std::stoull(argv[4]), std::stoull(argv[5]), argc == 7);
  if (cmd == "layout" && (argc == 5 || argc == 6))
    return layout(argv[2], argv[3], argv[4], argc == 5 || std::strcmp(argv[5], "zst") == 0);
  if (cmd == "manifest" && argc == 5) return manifest_cmd(argv[2], argv[3], std::stoull(argv[4]));
  if (cmd == "run" && argc == 3) return run(std::strcmp(argv[2], "repair") == 0);
  if (cmd == "fsync" && argc == 2) return fsync_each();
  return usage();
}
