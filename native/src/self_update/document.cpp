/*
 * Parses the JSON update document and picks a download from it. parse_update_document checks types
 * and dates and settles on one of two forms: a platforms map, or one url and signature for
 * everyone. select_download relies on that choice and reads the top-level pair without checking
 * it, so it needs a document that came from the parser.
 */
#include "self_update/document.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "self_update/outside_text.h"

namespace self_update {
namespace {

using nlohmann::json;

// A missing key and a null both give an empty optional. The where text goes before the error to
// name the enclosing object and is empty at the top level.
support::Result<std::optional<std::string>> optional_string(const json& object, const char* key,
                                                            std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return support::fail(fmt::format("{}`{}` is not a string", where, key));
  return it->get<std::string>();
}

// Reads exactly n ASCII digits from at and checks the length itself, so callers may probe past the
// end.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The shortest valid form has 20 characters: 19 up to the seconds and a Z. The size test comes
  // before the direct indexing, which relies on it.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return false;
  // The month is checked first because days_in_month uses it as an array index. Second 60 is
  // allowed for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return false;
  std::size_t at = 19;
  if (s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at == s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  int oh, om;
  // The exact length is tested before s[at + 3] is read; "+05:30" fills the six characters.
  return (s[at] == '+' || s[at] == '-') && at + 6 == s.size() && digits(s, at + 1, 2, oh) && s[at + 3] == ':' &&
         digits(s, at + 4, 2, om) && oh <= 23 && om <= 59;
}

support::Result<UpdateDocument> parse_update_document(std::string_view body) {
  json root = json::parse(body, nullptr, false);
  if (root.is_discarded()) return support::fail("the body is not JSON");
  if (!root.is_object()) return support::fail("the body is not a JSON object");

  UpdateDocument doc;
  auto version = root.find("version");
  if (version == root.end()) return support::fail("missing field `version`");
  if (!version->is_string()) return support::fail("`version` is not a string");
  doc.version = TRY(SemVer::parse(version->get_ref<const std::string&>()));
  doc.notes = TRY(optional_string(root, "notes", ""));
  doc.pub_date = TRY(optional_string(root, "pub_date", ""));
  if (doc.pub_date && !is_rfc3339(*doc.pub_date))
    return support::fail(
        fmt::format("`pub_date` \"{}\" is not an RFC 3339 date-time", shorten(*doc.pub_date, kDateBytes)));

  auto platforms = root.find("platforms");
  // A null platforms counts as absent. Otherwise the top-level url and signature are not read,
  // even when the map is empty.
  if (platforms != root.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return support::fail("`platforms` is not an object");
    doc.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object())
        return support::fail(fmt::format("platform `{}` is not an object", shorten(key, kKeyBytes)));
      std::string where = fmt::format("platform `{}`: ", shorten(key, kKeyBytes));
      PlatformEntry entry;
      entry.url = TRY(optional_string(value, "url", where));
      entry.signature = TRY(optional_string(value, "signature", where));
      // Entries lacking a url or signature are kept, for select_download to skip. The full key is
      // stored; it is shortened only in messages.
      doc.platforms->emplace(key, std::move(entry));
    }
    return doc;
  }
  doc.url = TRY(optional_string(root, "url", ""));
  doc.signature = TRY(optional_string(root, "signature", ""));
  if (!doc.url || !doc.signature)
    return support::fail("the document has neither `platforms` nor both `url` and `signature`");
  return doc;
}

support::Result<Download> select_download(const UpdateDocument& doc, std::span<const std::string> keys) {
  if (!doc.platforms) return Download{*doc.url, *doc.signature};
  // The order of keys is the order of preference; a missing or incomplete entry passes the search
  // on to the next key.
  for (const std::string& key : keys) {
    auto it = doc.platforms->find(key);
    if (it != doc.platforms->end() && it->second.url && it->second.signature)
      return Download{*it->second.url, *it->second.signature};
  }
  return support::fail(fmt::format("none of the platforms `{}` was found in the `platforms` object of the response",
                                   fmt::join(keys, "`, `")));
}

}  // namespace self_update
