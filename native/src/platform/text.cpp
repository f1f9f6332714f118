/*
 * Turns raw bytes, paths and errno values into text fit for messages. display relies on
 * lossy_utf8, so the result is for reading and may no longer name the file.
 */
#include "platform/text.h"

#include <cstring>

#include <fmt/format.h>
#include <unicode/utf8.h>

namespace platform {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    // Moves i past one sequence and makes c negative when it is ill-formed. For the bytes 61 FF 62
    // the output is "a", U+FFFD, "b".
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error(int code) {
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

}  // namespace platform
