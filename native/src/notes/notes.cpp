/*
 * Downloads a release notes document, checks it and converts it to JSON. fetch returns the raw
 * body, parse reads it through the record tables and tests each release, and to_json lists the
 * result. fetch judges only the exchange and may return a body past the size cap, so its result
 * has to go through parse before use. One bad release refuses the whole document.
 */
#include "notes/notes.h"

#include <fmt/format.h>

#include "http/client.h"
#include "support/strict_json.h"
#include "support/unicode.h"

namespace notes {
namespace {

namespace sj = support::strict_json;

// Must stay above kDocumentTable, whose initialiser uses it: objects at namespace scope in one
// source file are initialised from top to bottom.
const sj::RecordTable<ReleaseNote> kReleaseNoteTable{
    "ReleaseNote",
    {
        sj::required("version", &ReleaseNote::version),
        sj::required("date", &ReleaseNote::date),
        sj::required("changes", &ReleaseNote::changes),
    },
};

const sj::RecordTable<Document> kDocumentTable{
    "Document",
    {
        sj::required("schema_version", &Document::schema_version),
        sj::required("releases", &Document::releases, kReleaseNoteTable),
    },
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The text in double quotes with backslash escapes, as error texts quote player-facing values.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as signed values
  // they would be negative and count as below 0x20.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Three dot-separated parts of one to six digits each: "1.20.3" passes, while "1.2", "1..3" and
// "1.2.3-rc" fail. Leading zeros are accepted.
bool valid_version(std::string_view version) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = version.find('.', start);
    std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 6) return false;
    for (char c : part)
      if (!is_ascii_digit(c)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

bool valid_date(std::string_view date) {
  // The length comes first because the indexes below need all ten characters, and the digit test
  // must precede the arithmetic on them.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_ascii_digit(date[i])) return false;
  int month = (date[5] - '0') * 10 + (date[6] - '0');
  int day = (date[8] - '0') * 10 + (date[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Returns the first rule the release breaks, or an empty string when it keeps them all. The
// version is not repeated in the text, since parse puts it in front.
std::string release_problem(const ReleaseNote& note) {
  if (!valid_version(note.version)) return "version is not MAJOR.MINOR.PATCH";
  if (!valid_date(note.date)) return fmt::format("date {} is not YYYY-MM-DD", debug_quoted(note.date));
  if (note.changes.empty() || note.changes.size() > kMaxChanges)
    return fmt::format("{} changes, expected 1 to {}", note.changes.size(), kMaxChanges);
  for (const std::string& change : note.changes) {
    // Trimming serves only the emptiness test; surrounding white space still counts towards the
    // length and stays in the note.
    if (support::trim_white_space(change).empty() || code_points(change) > kMaxChangeChars)
      return fmt::format("a change is empty or longer than {} characters", kMaxChangeChars);
  }
  return {};
}

}  // namespace

support::Result<std::vector<ReleaseNote>> parse(std::string_view bytes) {
  // Checked before the JSON is read, so an oversized body costs no parsing.
  if (bytes.size() > kMaxDocumentBytes) return support::fail(fmt::format("larger than {} bytes", kMaxDocumentBytes));
  auto document = sj::read(bytes, kDocumentTable);
  if (!document) return support::fail("not the notes format: " + document.error().message());
  if (document->schema_version != 1)
    return support::fail(fmt::format("schema_version {} is not {}", document->schema_version, 1));
  const std::size_t count = document->releases.size();
  if (count < 1 || count > kMaxReleases)
    return support::fail(fmt::format("{} releases, expected 1 to {}", count, kMaxReleases));
  for (const ReleaseNote& note : document->releases) {
    if (std::string problem = release_problem(note); !problem.empty())
      return support::fail(fmt::format("release {}: {}", debug_quoted(note.version), problem));
  }
  return std::move(document->releases);
}

support::Result<std::string> fetch(const std::string& url) {
  auto client = http::http_client(10);
  if (!client) return support::fail(client.error());
  std::string body;
  // Reading stops at the first piece that takes the buffer past the cap; parse refuses it then.
  // A failing status or a redirect is no document: the exchange ends at the head.
  const auto refusal = [](long status) -> support::Result<void, http::HttpError> {
    TRY_VOID(http::error_for_status(status));
    return http::error_for_redirect(status, "the release service");
  };
  auto streamed = client->stream(
      http::Request::get(url), [&](const http::ResponseHead& head) { return refusal(head.status).has_value(); },
      [&body](std::string_view piece) {
        body.append(piece);
        // The piece is appended before the test, so a cut-off body is longer than the cap and
        // parse cannot mistake it for a complete document.
        return body.size() <= kMaxDocumentBytes;
      });
  if (!streamed) return support::fail(streamed.error().text);
  if (auto refused = refusal(streamed->status); !refused) return support::fail(refused.error().text);
  return body;
}

nlohmann::ordered_json to_json(const std::vector<ReleaseNote>& releases) {
  // Created as an array explicitly, because a default-constructed value is null and no releases
  // should give [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ReleaseNote& note : releases) {
    // ordered_json keeps insertion order, so these assignments set the order of the keys in the
    // output.
    nlohmann::ordered_json item;
    item["version"] = note.version;
    item["date"] = note.date;
    item["changes"] = note.changes;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace notes
