#include "report/redact.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>

#include "log/log_escape.h"

namespace report {
namespace {

constexpr std::string_view kTokenMask = "<redacted token>";
constexpr std::string_view kCredentialMask = "<redacted credential>";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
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
// The same stops written as a URL or a JSON writer escapes them ("%26", "\u0026").
bool is_escaped_stop(std::string_view hex) {
  for (std::string_view stop : {"20", "22", "26", "27", "2c", "3b"})
    if (hex.size() == 2 && (hex[0] | 0x20) == stop[0] && (hex[1] | 0x20) == stop[1]) return true;
  return false;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view line, std::size_t at, std::string_view lower_word) {
  if (line.size() - at < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k)
    if (ascii_lower(line[at + k]) != lower_word[k]) return false;
  return true;
}

bool starts_with_mask(std::string_view line, std::size_t at) {
  return line.substr(at).starts_with(kCredentialMask) || line.substr(at).starts_with(kTokenMask);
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What one rule masks: the bytes from `from` to `to` become `mask`; those before `from` stay.
struct Span {
  std::size_t from, to;
  std::string_view mask = kCredentialMask;
};

// How the text around a pair is written, which decides where its value ends.
enum class Escaping { Plain, Percent, Json };

// The end of an unquoted value from `from`. A value after an escaped separator also ends at
// the escaped form of a stop; one after a quoted key (JSON, a dictionary) also at '}' or ']'.
std::size_t value_end(std::string_view line, std::size_t from, Escaping escaping, bool after_quoted_key) {
  std::size_t at = from;
  for (; at < line.size() && is_value_char(line[at]); ++at) {
    if (after_quoted_key && (line[at] == '}' || line[at] == ']')) break;
    if (escaping == Escaping::Percent && line[at] == '%' && is_escaped_stop(line.substr(at + 1, 2))) break;
    if (escaping == Escaping::Json && line[at] == '\\') {
      if (line.substr(at + 1, 1) == "\"") break;
      if (line.substr(at + 1, 3) == "u00" && is_escaped_stop(line.substr(at + 4, 2))) break;
    }
  }
  return at;
}

// An opening quote at `at`: '"', '\'', or '\"' as a JSON string holds a quote; its length, or 0.
// Inside a string quoted by `enclosing`, that quote ends the string and opens nothing.
std::size_t quote_at(std::string_view line, std::size_t at, char enclosing) {
  if (line.substr(at, 2) == "\\\"") return 2;
  if (at < line.size() && (line[at] == '"' || line[at] == '\'') && line[at] != enclosing) return 1;
  return 0;
}

// Where the quoted text opened by the quote of `open_length` bytes just before `from` ends: at
// its closing quote (a backslash escapes the next byte), or at the line's end.
std::size_t quoted_end(std::string_view line, std::size_t from, std::size_t open_length) {
  if (open_length == 2) {
    const std::size_t close = line.find("\\\"", from);
    return close == std::string_view::npos ? line.size() : close;
  }
  const char quote = line[from - 1];
  for (std::size_t at = from; at < line.size(); ++at) {
    if (line[at] == '\\') {
      ++at;
    } else if (line[at] == quote) {
      return at;
    }
  }
  return line.size();
}

// A value starting at `from`, masked whole; none when it is empty or masked already.
std::optional<Span> value_at(std::string_view line, std::size_t from) {
  if (starts_with_mask(line, from)) return std::nullopt;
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

bool is_quote(char c) { return c == '"' || c == '\''; }

// The value of a secret from `from`: the whole text inside quotes ("a b", 'a b', \"a b\"), or
// an unquoted run; none when it is empty or masked already. An unquoted session token is masked
// as a token, and a "Bearer" credential with its word.
std::optional<Span> secret_at(std::string_view line, std::size_t from, Escaping escaping, bool after_quoted_key,
                              char enclosing) {
  if (const std::size_t open = quote_at(line, from, enclosing); open > 0) {
    const std::size_t inside = from + open;
    if (starts_with_mask(line, inside)) return std::nullopt;
    const std::size_t end = quoted_end(line, inside, open);
    if (end == inside) return std::nullopt;
    return Span{inside, end};
  }
  // Blanks before a mask: a header's rule masked its value already ("Authorization=\t<...").
  if (starts_with_mask(line, blanks_end(line, from))) return std::nullopt;
  if (auto token = token_at(line, from)) return token;
  if (auto bearer = bearer_at(line, from)) return bearer;
  const std::size_t end = value_end(line, from, escaping, after_quoted_key);
  if (end == from) return std::nullopt;
  return Span{from, end};
}

// After a header or key name: an optional closing quote, blanks, ':' or '=', blanks and an
// optional opening quote. The position of the value, or none when no separator follows.
std::optional<std::size_t> after_separator(std::string_view line, std::size_t at) {
  if (at < line.size() && is_quote(line[at])) ++at;
  at = blanks_end(line, at);
  if (at >= line.size() || (line[at] != ':' && line[at] != '=')) return std::nullopt;
  at = blanks_end(line, at + 1);
  if (at < line.size() && is_quote(line[at])) ++at;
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

// One item of credentials: a token ("dXNlcjpwYXNz") or a parameter whose value may be quoted
// (username="a b"). Its end; `from` when there is none.
std::size_t credential_item_end(std::string_view line, std::size_t from, char enclosing) {
  std::size_t at = from;
  while (at < line.size()) {
    if (at > from && line[at - 1] == '=') {
      if (const std::size_t open = quote_at(line, at, enclosing); open > 0) {
        at = quoted_end(line, at + open, open);
        at = std::min(line.size(), at + open);
        continue;
      }
    }
    if (!is_value_char(line[at])) break;
    ++at;
  }
  return at;
}

// Whether a parameter ("name=") starts at `at`.
bool parameter_at(std::string_view line, std::size_t at) {
  const std::size_t end = run_end(line, at, is_token_char);
  return end > at && end < line.size() && line[end] == '=';
}

// "Authorization: {scheme} {credentials}" of any scheme: the scheme and the credentials are
// masked, the credentials being one token (Basic, Bearer) or a list of parameters (Digest:
// username, response and the rest).
std::optional<Span> authorization_at(std::string_view line, std::size_t i) {
  auto from = header_value(line, i, {"proxy-authorization", "authorization"});
  if (!from) return std::nullopt;
  auto span = value_at(line, *from);
  if (!span) return std::nullopt;
  const char enclosing = is_quote(line[*from - 1]) ? line[*from - 1] : 0;
  std::size_t next = blanks_end(line, span->to);
  if (next == span->to) return span;
  if (const std::size_t end = credential_item_end(line, next, enclosing); end > next) span->to = end;
  for (;;) {
    next = blanks_end(line, span->to);
    if (next >= line.size() || line[next] != ',') return span;
    next = blanks_end(line, next + 1);
    if (!parameter_at(line, next)) return span;
    span->to = credential_item_end(line, next, enclosing);
  }
}

std::string folded(std::string_view name) {
  std::string lower;
  for (char c : name) lower += ascii_lower(c);
  return lower;
}

// The name in lower case without its separators: "X-Api-Key" and "apiKey" are both "xapikey"
// and "apikey".
std::string squashed(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != '-' && c != '_' && c != '.') out += ascii_lower(c);
  return out;
}

// A name that holds a secret wherever it stands, "name: value" included. A bare "token" is
// not one: "unexpected token: '}'" is how parsers speak; "x-auth-token" and "access_token" are.
bool names_a_secret_anywhere(std::string_view name) {
  const std::string flat = squashed(name);
  constexpr std::array<std::string_view, 7> kEndings = {"password", "passwd",     "passphrase", "secret",
                                                        "apikey",   "privatekey", "sessionid"};
  for (std::string_view ending : kEndings)
    if (flat.ends_with(ending)) return true;
  return flat.ends_with("token") && flat.size() > 5;
}

// A key of a pair whose value is a secret: "password=", "access_token=", "X-Amz-Signature=",
// "pass=", a JSON "token": or "--password VALUE". Words such as "key" or "signature" count only
// here: "public key: " and "invalid signature: " are how errors read.
bool names_a_secret(std::string_view name) {
  if (names_a_secret_anywhere(name)) return true;
  const std::string flat = squashed(name);
  if (flat.ends_with("token") || flat.ends_with("signature")) return true;
  const std::string lower = folded(name);
  const std::size_t cut = lower.find_last_of("-_.");
  const std::string_view last = std::string_view(lower).substr(cut == std::string::npos ? 0 : cut + 1);
  // "cookie=" is a header of its own (cookies_at), blanks after '=' included.
  constexpr std::array<std::string_view, 8> kWords = {"sig",  "key",     "pwd",        "auth",
                                                      "pass", "session", "credential", "credentials"};
  for (std::string_view word : kWords)
    if (last == word) return true;
  return false;
}

// A separator of a pair at `i`: '=' or ':', or '=' escaped for a URL ("%3D") or by a JSON
// writer ("\u003d"). Its length and how the value is escaped.
struct Separator {
  std::size_t length;
  Escaping escaping;
  char kind;
};
std::optional<Separator> separator_at(std::string_view line, std::size_t i) {
  const char c = line[i];
  if (c == '=' || c == ':') {
    // "==", "::" and "://" are no pairs.
    if (i + 1 < line.size() && (line[i + 1] == c || (c == ':' && line[i + 1] == '/'))) return std::nullopt;
    return Separator{1, Escaping::Plain, c};
  }
  if (c == '%' && starts_with_folded(line, i, "%3d")) return Separator{3, Escaping::Percent, '='};
  if (c == '\\' && starts_with_folded(line, i, "\\u003d")) return Separator{6, Escaping::Json, '='};
  return std::nullopt;
}

// At the separator of a pair, the value when the key before it names a secret. The key went
// through the scan like any other text, so a token inside it is masked too. Forms:
// "password=x", "password = x", "password: x", "X-Api-Key: x", JSON "token": "x", a quoted
// value (token="a b", password='x'), and "token%3Dx" or "token\u003dx" in escaped text.
std::optional<Span> secret_value_at(std::string_view line, std::size_t i) {
  const auto separator = separator_at(line, i);
  if (!separator) return std::nullopt;
  std::size_t end = i;
  bool blanks_before = false;
  if (separator->kind == '=' && separator->escaping == Escaping::Plain) {
    while (end > 0 && is_blank(line[end - 1])) --end;
    blanks_before = end < i;
  }
  // A quoted key: "token", 'token', or \"token\" inside a JSON string.
  char quote = 0;
  bool escaped_quote = false;
  if (end > 0 && is_quote(line[end - 1])) {
    quote = line[--end];
    if (end > 0 && line[end - 1] == '\\') {
      --end;
      escaped_quote = true;
    }
  }
  std::size_t start = end;
  while (start > 0 && is_name_char(line[start - 1])) --start;
  // What an escape before the name left of it: "%26" before "token", "\u0026" before "key".
  if (start > 0 && line[start - 1] == '%' && end - start > 2 && is_hex_digit(line[start]) &&
      is_hex_digit(line[start + 1]))
    start += 2;
  else if (start > 0 && line[start - 1] == '\\' && end - start > 5 && line[start] == 'u' &&
           is_hex_digit(line[start + 1]) && is_hex_digit(line[start + 2]) && is_hex_digit(line[start + 3]) &&
           is_hex_digit(line[start + 4]))
    start += 5;
  if (start == end) return std::nullopt;
  if (quote != 0) {
    const std::size_t open = escaped_quote ? 2 : 1;
    if (start < open || line[start - 1] != quote || (escaped_quote && line[start - 2] != '\\')) return std::nullopt;
  }
  const std::string_view name = line.substr(start, end - start);
  const bool is_pair = separator->kind == '=' || quote != 0;
  if (is_pair ? !names_a_secret(name) : !names_a_secret_anywhere(name)) return std::nullopt;

  std::size_t from = i + separator->length;
  if (separator->kind == ':' || blanks_before) from = blanks_end(line, from);
  const char enclosing = escaped_quote || separator->escaping == Escaping::Json ? '"' : 0;
  return secret_at(line, from, separator->escaping, quote != 0, enclosing);
}

// "--password VALUE" and its kind: a long option naming a secret, blanks, and its value.
std::optional<Span> option_value_at(std::string_view line, std::size_t i) {
  if (line.substr(i, 2) != "--") return std::nullopt;
  const std::size_t end = run_end(line, i + 2, is_token_char);
  if (end == i + 2 || !names_a_secret(line.substr(i + 2, end - i - 2))) return std::nullopt;
  const std::size_t from = blanks_end(line, end);
  if (from == end) return std::nullopt;
  return secret_at(line, from, Escaping::Plain, false, 0);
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
      if (!span) span = option_value_at(line, i);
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

std::string shown(std::string_view text) { return logging::escape_controls(redact(text)); }

}  // namespace report
