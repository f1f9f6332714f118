/*
 * Walks UTF-8 by code point with ICU's macros and case-maps it with ICU's UCaseMap. The validity
 * check and the trim share one convention: a decoded value below zero marks an ill-formed
 * sequence. The trim returns a view into the caller's bytes, while upper-casing returns a new
 * string.
 */
#include "support/unicode.h"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace support {
namespace {

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The sign test comes first so that an ill-formed sequence ends the trim instead of being looked
// up as a code point.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

bool is_utf8(std::string_view bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes_of(bytes), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  const uint8_t* s = bytes_of(text);
  int32_t begin = 0;
  int32_t end = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  // The backward scan stops at begin, so text that is all white space, where begin has already
  // reached end, yields an empty view.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string to_upper(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  const int32_t length = static_cast<int32_t>(text.size());
  std::string out(text.size() + 16, '\0');
  // Upper-casing can outgrow the 16 spare bytes: twenty "ΐ" take 40 bytes and become 120, past the
  // buffer of 56. The overflowing call still reports the length needed, so the second pass fits.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t needed = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    // A result that fills the buffer exactly only sets a warning for the missing terminator, which
    // U_FAILURE does not count.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  return std::string(text);
}

}  // namespace support
