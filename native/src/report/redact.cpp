#include "report/redact.h"

#include <cstddef>

namespace report {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_token_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }
bool is_credential_char(char c) {
  switch (c) {
    case '-': case '_': case '+': case '.': case '/': case '=': case '~': return true;
    default: return is_ascii_alnum(c);
  }
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t run_end(std::string_view line, std::size_t from, bool (*member)(char)) {
  while (from < line.size() && member(line[from])) ++from;
  return from;
}

// End of a token starting at i, or 0 when there is none.
std::size_t token_end(std::string_view line, std::size_t i) {
  if (line.substr(i, 3) != "eyJ") return 0;
  std::size_t pos = run_end(line, i, is_token_char);
  for (int dot = 0; dot < 2; ++dot) {
    if (pos >= line.size() || line[pos] != '.') return 0;
    std::size_t end = run_end(line, pos + 1, is_token_char);
    if (end == pos + 1) return 0;
    pos = end;
  }
  return pos;
}

// End of a "bearer " credential starting at i, or 0 when there is none.
std::size_t credential_end(std::string_view line, std::size_t i) {
  if (line.size() - i < 8) return 0;
  constexpr std::string_view kWord = "bearer ";
  for (std::size_t k = 0; k < kWord.size(); ++k)
    if (ascii_lower(line[i + k]) != kWord[k]) return 0;
  std::size_t end = run_end(line, i + kWord.size(), is_credential_char);
  return end - (i + kWord.size()) >= 8 ? end : 0;
}

}  // namespace

std::string redact(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    bool at_boundary = i == 0 || !is_token_char(line[i - 1]);
    if (at_boundary && line.size() - i >= 3) {
      if (std::size_t end = token_end(line, i)) {
        out += "<redacted token>";
        i = end;
        continue;
      }
      if (std::size_t end = credential_end(line, i)) {
        out += "<redacted credential>";
        i = end;
        continue;
      }
    }
    out += line[i];
    ++i;
  }
  return out;
}

}  // namespace report
