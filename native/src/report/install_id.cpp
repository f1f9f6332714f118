#include "report/install_id.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/fd.h"
#include "platform/random.h"
#include "report/siphash.h"
#include "support/unicode.h"

namespace report {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

std::optional<std::string> read_existing(const std::filesystem::path& file) {
  // A UUID and perhaps a line end; anything else there is replaced.
  auto bytes = platform::read_state_file(file, 4096);
  if (!bytes || !support::is_utf8(*bytes)) return std::nullopt;
  std::string_view id = support::trim_white_space(*bytes);
  if (!is_uuid_text(id)) return std::nullopt;
  return std::string(id);
}

void put_le(unsigned char* out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out[k] = static_cast<unsigned char>(value >> (8 * k));
}

std::array<unsigned char, 16> new_uuid_bytes() {
  std::array<unsigned char, 16> key{};
  std::array<unsigned char, 16> uuid{};
  // Without the random source the key stays zero; the time and the process still vary the id.
  const bool have_key = platform::os_random(key);

  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A 128-bit count whose upper half is zero while nanoseconds fit in 63 bits.
  std::uint64_t time = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
  auto pid = static_cast<std::uint32_t>(getpid());

  bool hashed = true;
  for (std::uint64_t index = 0; index < 2 && hashed; ++index) {
    std::array<unsigned char, 28> input{};
    put_le(input.data(), time, 8);
    put_le(input.data() + 16, index, 8);
    put_le(input.data() + 24, pid, 4);
    auto value = siphash(key, input, 1, 3);
    if (!value) hashed = false;
    else put_le(uuid.data() + 8 * index, *value, 8);
  }
  // Without the hash, the random key itself is as good an id; failing that, time and process.
  if (!hashed && have_key) uuid = key;
  if (!hashed && !have_key) {
    put_le(uuid.data(), time, 8);
    put_le(uuid.data() + 8, pid, 4);
  }

  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string format_uuid(const std::array<unsigned char, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string install_id(const std::filesystem::path& install_root) {
  const std::filesystem::path file = install_root / "install-id";
  if (auto existing = read_existing(file)) return *existing;

  std::string id = format_uuid(new_uuid_bytes());
  std::error_code ignored;
  std::filesystem::create_directories(install_root, ignored);
  // A failed write leaves the id unsaved; the next call makes another. Created afresh: a link
  // planted at the name is replaced, never written through.
  (void)platform::write_fresh_file(file, id);
  return id;
}

}  // namespace report
