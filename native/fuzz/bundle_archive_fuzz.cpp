// Unpacking an update archive never writes outside the folder it unpacks into. Beside that
// folder lies `outside` with a file and an empty folder that archive entries can aim at with
// "../", links and link-to-link chains; after every input both must be exactly as they were.
// What lands in that folder is never writable by others beyond the umask, and no hard link
// names a symbolic link. The first byte picks the input form: odd, the rest is a tar that the
// target gzips; even, the rest is the compressed archive itself.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "self_update/install.h"
#include "support/permission_bits.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVictim = "must stay as it is\n";

void check(bool holds) {
  if (!holds) std::abort();
}

const fs::path& base() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("quor-archive-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p / "outside" / "dir");
    std::ofstream(p / "outside" / "victim", std::ios::binary) << kVictim;
    ::chmod((p / "outside" / "victim").c_str(), 0644);
    std::atexit([] { std::error_code ec; fs::remove_all(base(), ec); });
    return p;
  }();
  return path;
}

std::vector<std::uint8_t> gzip(std::string_view raw) {
  z_stream z{};
  check(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&z, raw.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  check(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void outside_untouched() {
  const fs::path outside = base() / "outside";
  check(names_in(base()) == std::set<std::string>{"dest", "outside"});
  check(names_in(outside) == std::set<std::string>{"dir", "victim"});
  check(fs::is_empty(outside / "dir"));
  struct stat info {};
  check(::lstat((outside / "victim").c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0644 &&
        info.st_nlink == 1);
  std::ifstream in(outside / "victim", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  check(bytes == kVictim);
}

// What was unpacked never opens the bundle to others beyond the umask, and no hard link makes a
// second name for a symbolic link (a name no link check saw).
void unpacked_is_closed(const fs::path& dest, unsigned umask) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dest, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      check(info.st_nlink == 1);
      continue;
    }
    check((info.st_mode & umask & 022) == 0);
  }
}

// Entries may leave folders without write or search bits; give them back before deleting.
void clear_dest(const fs::path& dest) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dest, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(dest.c_str(), 0700);
  fs::remove_all(dest, ec);
  check(!ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path dest = base() / "dest";
  fs::create_directory(dest);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::uint8_t> archive =
      (data[0] & 1) ? gzip(rest) : std::vector<std::uint8_t>(rest.begin(), rest.end());
  (void)self_update::unpack_bundle_archive(std::span<const std::uint8_t>(archive), dest);
  outside_untouched();
  unpacked_is_closed(dest, support::current_umask());
  clear_dest(dest);
  return 0;
}
