// bench_fetch_blob gen FILE BYTES
//   writes BYTES of data that zstd shrinks to roughly half (16 symbols, no long repeats).
// bench_fetch_blob fetch BASE_URL STAGING SHA256 SIZE [ZSIZE]
//   stages one blob with the real fetch_blob and prints "seconds=... peak_rss_kib=...".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "install/blobs.h"

namespace {

int gen(const char* file, std::uint64_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The fixed seed makes equal BYTES give an equal file, and it must not be zero, since xorshift
  // would then yield zero forever.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t left = bytes; left > 0;) {
    // Caps n at what is left, so the subtraction below cannot wrap: 1,500,000 bytes go out as
    // 1,048,576 and then 451,424.
    const std::size_t n = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    for (std::size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Keeps four random bits in each eight-bit character, 'A' for 0 up to 'P' for 15, hence the
      // roughly 2:1 ratio.
      buffer[i] = static_cast<char>('A' + (x & 15));
    }
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return out ? 0 : 1;
}

int fetch(int argc, char** argv) {
  // The program name and verb count too: SIZE is argv[5], so argc must be at least 6.
  if (argc < 6) return 2;
  manifest::FileEntry entry;
  entry.path = "bench.blob";
  entry.sha256 = argv[4];
  entry.size = std::strtoull(argv[5], nullptr, 10);
  if (argc > 6) entry.zsize = std::strtoull(argv[6], nullptr, 10);

  auto client = http::download_client();
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  // Started once the client exists, so its setup stays out of the seconds.
  const auto start = std::chrono::steady_clock::now();
  auto staged = install::fetch_blob(*client, argv[2], argv[3], entry, [](std::int64_t) {}, lib::make_cancel_flag());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!staged) {
    std::fprintf(stderr, "%s\n", staged.error().text().c_str());
    return 1;
  }
  rusage usage{};
  // Covers the process since its start, so unlike the time this peak includes creating the client.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_kib=%ld\n", took.count(), usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "gen" && argc == 4) return gen(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (verb == "fetch") return fetch(argc, argv);
  std::fprintf(stderr, "usage: bench_fetch_blob gen FILE BYTES | fetch BASE_URL STAGING SHA256 SIZE [ZSIZE]\n");
  return 2;
}
