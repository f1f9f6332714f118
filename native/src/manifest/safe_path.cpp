/*
 * Normalises a relative path by splitting it at '/' and rejoining the pieces, or refuses it:
 * "a//./b/" becomes "a/b".
 */
#include "manifest/manifest.h"

namespace manifest {

std::optional<std::string> safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 1024 || path.front() == '/') return std::nullopt;
  std::string joined;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    // ".." is refused even where it would stay inside, as in "a/../b".
    if (piece == ".." || piece.find('\0') != std::string_view::npos || piece.find('\\') != std::string_view::npos)
      return std::nullopt;
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  // Only dots and slashes, as in "./", name no file.
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace manifest
