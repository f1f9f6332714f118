#include "report/redact.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>

namespace report {
namespace {

constexpr std::string_view kTokenMask = "<redacted token>";
constexpr std::string_view kCredentialMask = "<redacted credential>";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_token_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }
bool is_credential_char(char c) {
  switch (c) {
    case '-': case '_': case '+': case '.': case '/': case '=': case '~': return true;
    default: return is_ascii_alnum(c);
  }
}
bool is_name_char(char c) { return is_token_char(c) || c == '.'; }
// RFC 3986 userinfo: unreserved, percent-encoded, sub-delims and ':'.
bool is_userinfo_char(char c) {
  switch (c) {
    case '-': case '.': case '_': case '~': case '%': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': return true;
    default: return is_ascii_alnum(c);
  }
}
// A secret value ends at white space, a quote, or the separators of queries, cookies and lists.
bool is_value_char(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f': case '"': case '\'': case '&': case ',': case ';':
      return false;
    default: return true;
  }
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view line, std::size_t at, std::string_view lower_word) {
  if (line.size() - at < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k)
    if (ascii_lower(line[at + k]) != lower_word[k]) return false;
  return true;
}

std::size_t run_end(std::string_view line, std::size_t from, bool (*member)(char)) {
  while (from < line.size() && member(line[from])) ++from;
  return from;
}

// Blanks between a word and its value: spaces, tabs, and a tab as the log writes it ("\t").
std::size_t blanks_end(std::string_view line, std::size_t from) {
  for (;;) {
    if (from < line.size() && (line[from] == ' ' || line[from] == '\t'))
      ++from;
    else if (line.substr(from, 2) == "\\t")
      from += 2;
    else
      return from;
  }
}

// What one rule masks: the bytes from `from` to `to` become `mask`; those before `from` stay.
struct Span {
  std::size_t from, to;
  std::string_view mask = kCredentialMask;
};

// A value starting at `from`, masked whole; none when it is empty or masked already.
std::optional<Span> value_at(std::string_view line, std::size_t from) {
  if (line.substr(from).starts_with(kCredentialMask) || line.substr(from).starts_with(kTokenMask)) return std::nullopt;
  std::size_t end = run_end(line, from, is_value_char);
  if (end == from) return std::nullopt;
  return Span{from, end};
}

// Session token: "eyJ" and three dot-separated runs of token characters.
std::optional<Span> token_at(std::string_view line, std::size_t i) {
  if (line.substr(i, 3) != "eyJ") return std::nullopt;
  std::size_t pos = run_end(line, i, is_token_char);
  for (int dot = 0; dot < 2; ++dot) {
    if (pos >= line.size() || line[pos] != '.') return std::nullopt;
    std::size_t end = run_end(line, pos + 1, is_token_char);
    if (end == pos + 1) return std::nullopt;
    pos = end;
  }
  return Span{i, pos, kTokenMask};
}

// "bearer", blanks, and at least 8 credential characters; the word goes with them.
std::optional<Span> bearer_at(std::string_view line, std::size_t i) {
  if (!starts_with_folded(line, i, "bearer")) return std::nullopt;
  std::size_t from = blanks_end(line, i + 6);
  if (from == i + 6) return std::nullopt;
  std::size_t end = run_end(line, from, is_credential_char);
  if (end - from < 8) return std::nullopt;
  return Span{i, end};
}

// After a header or key name: an optional closing quote, blanks, ':' or '=', blanks and an
// optional opening quote. The position of the value, or none when no separator follows.
std::optional<std::size_t> after_separator(std::string_view line, std::size_t at) {
  if (at < line.size() && line[at] == '"') ++at;
  at = blanks_end(line, at);
  if (at >= line.size() || (line[at] != ':' && line[at] != '=')) return std::nullopt;
  at = blanks_end(line, at + 1);
  if (at < line.size() && line[at] == '"') ++at;
  return at;
}

// The position of the value of a header (or key) named by one of `names`, or none.
std::optional<std::size_t> header_value(std::string_view line, std::size_t i,
                                        std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (!starts_with_folded(line, i, name)) continue;
    const std::size_t end = i + name.size();
    if (end < line.size() && is_token_char(line[end])) return std::nullopt;
    return after_separator(line, end);
  }
  return std::nullopt;
}

// "Authorization: {scheme} {credentials}" of any scheme: both words are masked.
std::optional<Span> authorization_at(std::string_view line, std::size_t i) {
  auto from = header_value(line, i, {"proxy-authorization", "authorization"});
  if (!from) return std::nullopt;
  auto scheme = value_at(line, *from);
  if (!scheme) return std::nullopt;
  std::size_t next = blanks_end(line, scheme->to);
  if (next > scheme->to)
    if (auto credentials = value_at(line, next)) scheme->to = credentials->to;
  return scheme;
}

// A key/value pair whose key names a secret: "password=", "access_token=", "X-Amz-Signature=".
bool names_a_secret(std::string_view name) {
  std::string lower;
  for (char c : name) lower += ascii_lower(c);
  constexpr std::array<std::string_view, 4> kEndings = {"token", "password", "secret", "signature"};
  for (std::string_view ending : kEndings)
    if (lower.ends_with(ending)) return true;
  const std::size_t cut = lower.find_last_of("-_.");
  const std::string_view last = std::string_view(lower).substr(cut == std::string::npos ? 0 : cut + 1);
  // "cookie=" is a header of its own (cookies_at), blanks after '=' included.
  constexpr std::array<std::string_view, 9> kWords = {"sig",     "key",        "apikey",     "passwd", "pwd",
                                                      "auth",    "session",    "credential", "credentials"};
  for (std::string_view word : kWords)
    if (last == word) return true;
  return false;
}

// At the '=' of a pair, the value when the key before it names a secret. The key itself went
// through the scan like any other text, so a token inside it is masked too.
std::optional<Span> secret_value_at(std::string_view line, std::size_t i) {
  if (line[i] != '=') return std::nullopt;
  std::size_t start = i;
  while (start > 0 && is_name_char(line[start - 1])) --start;
  if (start == i || !names_a_secret(line.substr(start, i - start))) return std::nullopt;
  if (token_at(line, i + 1)) return std::nullopt;  // named a token by its own rule
  return value_at(line, i + 1);
}

// "Cookie:" and "Set-Cookie:" headers: their whole list of items ("a=1; b=2"), names included,
// so that no part of a cookie is left to the other rules.
std::optional<Span> cookies_at(std::string_view line, std::size_t i) {
  auto from = header_value(line, i, {"set-cookie", "cookie"});
  if (!from || !value_at(line, *from)) return std::nullopt;
  std::size_t end = *from;
  for (std::size_t pos = *from;;) {
    const std::size_t item_end = run_end(line, pos, is_value_char);
    if (item_end > pos) end = item_end;
    if (item_end >= line.size() || line[item_end] != ';') break;
    pos = blanks_end(line, item_end + 1);
  }
  return Span{*from, end};
}

// URL credentials: everything between "://" and "@".
std::optional<Span> userinfo_at(std::string_view line, std::size_t i) {
  if (line.substr(i, 3) != "://") return std::nullopt;
  std::size_t end = run_end(line, i + 3, is_userinfo_char);
  if (end == i + 3 || end >= line.size() || line[end] != '@') return std::nullopt;
  return Span{i + 3, end};
}

// Copies line[i, span.from) and the mask; the end of the span.
std::size_t apply(std::string& out, std::string_view line, std::size_t i, const Span& span) {
  out.append(line.substr(i, span.from - i));
  out.append(span.mask);
  return span.to;
}

}  // namespace

std::string redact(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    std::optional<Span> span = userinfo_at(line, i);
    if (!span) span = secret_value_at(line, i);
    if (span) {
      i = apply(out, line, i, *span);
      continue;
    }
    const bool at_boundary = i == 0 || !is_token_char(line[i - 1]);
    if (at_boundary && line.size() - i >= 3) {
      span = token_at(line, i);
      if (!span) span = bearer_at(line, i);
      if (!span) span = authorization_at(line, i);
      if (!span) span = cookies_at(line, i);
      if (span) {
        i = apply(out, line, i, *span);
        continue;
      }
    }
    out += line[i];
    ++i;
  }
  return out;
}

}  // namespace report
