#include <fmt/format.h>

#include "manifest/manifest.h"
#include "support/json_text.h"
#include "support/strict_json.h"

namespace manifest {
namespace {

namespace sj = support::strict_json;

const sj::RecordTable<FileEntry>& file_entry_table() {
  static const sj::RecordTable<FileEntry> table{"FileEntry",
                                                {
                                                    sj::required("path", &FileEntry::path),
                                                    sj::required("size", &FileEntry::size),
                                                    sj::required("sha256", &FileEntry::sha256),
                                                    sj::optional("mode", &FileEntry::mode),
                                                    sj::optional("zsize", &FileEntry::zsize),
                                                }};
  return table;
}

const sj::RecordTable<TreeRef>& tree_ref_table() {
  static const sj::RecordTable<TreeRef> table{"TreeRef",
                                              {
                                                  sj::optional("root", &TreeRef::root),
                                                  sj::required("sha256", &TreeRef::sha256),
                                                  sj::required("size", &TreeRef::size),
                                                  sj::optional("files", &TreeRef::files, file_entry_table()),
                                              }};
  return table;
}

const sj::RecordTable<Manifest>& manifest_table() {
  static const sj::RecordTable<Manifest> table{
      "Manifest",
      {
          sj::required("schema_version", &Manifest::schema_version),
          sj::required("channel", &Manifest::channel),
          sj::required("release_counter", &Manifest::release_counter),
          sj::required("expires", &Manifest::expires),
          sj::required("game_version", &Manifest::game_version),
          sj::required("build_number", &Manifest::build_number),
          sj::required("commit_sha", &Manifest::commit_sha),
          sj::required("net_protocol", &Manifest::net_protocol),
          sj::required("min_launcher_version", &Manifest::min_launcher_version),
          sj::required("executable_tree", &Manifest::executable_tree, tree_ref_table()),
          sj::required("content", &Manifest::content, file_entry_table()),
      }};
  return table;
}

void key(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

void text_member(std::string& out, std::string_view name, std::string_view value) {
  key(out, name);
  support::append_json_string(out, value);
}

void number_member(std::string& out, std::string_view name, std::uint64_t value) {
  key(out, name);
  out += fmt::format("{}", value);
}

void write_entries(std::string& out, const std::vector<FileEntry>& entries) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& entry = entries[i];
    if (i > 0) out += ',';
    out += '{';
    text_member(out, "path", entry.path);
    out += ',';
    number_member(out, "size", entry.size);
    out += ',';
    text_member(out, "sha256", entry.sha256);
    out += ',';
    number_member(out, "mode", entry.mode);
    if (entry.zsize) {
      out += ',';
      number_member(out, "zsize", *entry.zsize);
    }
    out += '}';
  }
  out += ']';
}

}  // namespace

support::Result<Manifest, std::string> parse_manifest_json(std::string_view bytes) {
  auto manifest = sj::read(bytes, manifest_table());
  if (!manifest) return std::unexpected(manifest.error().message());
  return std::move(*manifest);
}

std::string to_compact_json(const Manifest& m) {
  std::string out = "{";
  number_member(out, "schema_version", m.schema_version);
  out += ',';
  text_member(out, "channel", m.channel);
  out += ',';
  number_member(out, "release_counter", m.release_counter);
  out += ',';
  text_member(out, "expires", m.expires);
  out += ',';
  text_member(out, "game_version", m.game_version);
  out += ',';
  number_member(out, "build_number", m.build_number);
  out += ',';
  text_member(out, "commit_sha", m.commit_sha);
  out += ',';
  number_member(out, "net_protocol", m.net_protocol);
  out += ',';
  text_member(out, "min_launcher_version", m.min_launcher_version);
  out += ",\"executable_tree\":{";
  text_member(out, "root", m.executable_tree.root);
  out += ',';
  text_member(out, "sha256", m.executable_tree.sha256);
  out += ',';
  number_member(out, "size", m.executable_tree.size);
  out += ",\"files\":";
  write_entries(out, m.executable_tree.files);
  out += "},\"content\":";
  write_entries(out, m.content);
  out += '}';
  return out;
}

}  // namespace manifest
