/*
 * Reads manifest JSON into a Manifest and writes a Manifest back as compact JSON. Reading is
 * driven by static record tables that bind each key to a member and say whether it is required.
 * The tables that contain file lists come in two forms, one storing the lists and one only
 * checking them, and the two parse functions differ just in the form they pass to the reader.
 * Writing goes member by member through one small buffer, which is handed to a callback after each
 * file entry.
 */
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

// A list of records read one element at a time into one scratch record, none of them kept:
// the list is checked exactly as a kept one would be.
class SkimmedList final : public sj::ValueSink {
 public:
  explicit SkimmedList(const sj::RecordTable<FileEntry>& table) : table_(table) {}
  sj::FrameResult array() override {
    return sj::detail::open_array([this] {
      // Without the reset, an optional zsize from the previous element would still be set while
      // the next one is read.
      scratch_ = {};
      return sj::sink_for(scratch_, table_);
    });
  }
  std::string expected() const override { return "an array"; }

 private:
  // Borrowed, so the table must outlive the sink; the one passed in by file_list is a function
  // static.
  const sj::RecordTable<FileEntry>& table_;
  FileEntry scratch_;
};

// With keep, the field stores into `member`. Without it, the factory ignores the record and hands
// out a SkimmedList, so `member` stays empty while `required` still applies to the key.
template <class R>
sj::Field<R> file_list(std::string_view key, bool required, std::vector<FileEntry> R::*member, bool keep) {
  if (keep)
    return required ? sj::required(key, member, file_entry_table()) : sj::optional(key, member, file_entry_table());
  return {key, required, [](R&) { return std::make_unique<SkimmedList>(file_entry_table()); }};
}

// With keep false, the file lists are checked but left empty.
const sj::RecordTable<TreeRef>& tree_ref_table(bool keep) {
  static const auto make = [](bool keep_files) {
    return sj::RecordTable<TreeRef>{"TreeRef",
                                    {
                                        sj::optional("root", &TreeRef::root),
                                        sj::required("sha256", &TreeRef::sha256),
                                        sj::required("size", &TreeRef::size),
                                        file_list("files", false, &TreeRef::files, keep_files),
                                    }};
  };
  // Both forms are built on the first call, whichever is asked for, and later calls return
  // references to them.
  static const sj::RecordTable<TreeRef> kept = make(true), skimmed = make(false);
  return keep ? kept : skimmed;
}

const sj::RecordTable<Manifest>& manifest_table(bool keep) {
  // keep_files goes to the nested tree table as well, so executable_tree.files and content are
  // either both stored or both skimmed.
  static const auto make = [](bool keep_files) {
    return sj::RecordTable<Manifest>{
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
            sj::required("executable_tree", &Manifest::executable_tree, tree_ref_table(keep_files)),
            file_list("content", true, &Manifest::content, keep_files),
        }};
  };
  static const sj::RecordTable<Manifest> kept = make(true), skimmed = make(false);
  return keep ? kept : skimmed;
}

// Names are written unescaped, so they must be plain literals without quotes or backslashes.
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

// Each entry is handed on as soon as it is written, so that `out` holds one entry at a time.
using Put = std::function<void(std::string_view)>;
// The first piece also carries whatever `out` held before the list, and the closing bracket stays
// behind for the caller. Entries a and b give put("...[{a}") and put(",{b}"), leaving "]"; an
// empty list makes no call and leaves "[]" after the earlier text.
void write_entries(std::string& out, const std::vector<FileEntry>& entries, const Put& put) {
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
    // mode is written even if the input omitted it, whereas zsize appears only when set, so an
    // absent zsize stays distinct from 0.
    if (entry.zsize) {
      out += ',';
      number_member(out, "zsize", *entry.zsize);
    }
    out += '}';
    put(out);
    // The view given to put points into `out`, so put must use or copy the bytes before it
    // returns.
    out.clear();
  }
  out += ']';
}

}  // namespace

support::Result<Manifest, std::string> parse_manifest_json(std::string_view bytes) {
  auto manifest = sj::read(bytes, manifest_table(true));
  if (!manifest) return std::unexpected(manifest.error().message());
  return std::move(*manifest);
}

// Both file lists come back empty, so writing such a manifest out again would give "files":[] and
// "content":[].
support::Result<Manifest, std::string> parse_manifest_header(std::string_view bytes) {
  auto manifest = sj::read(bytes, manifest_table(false));
  if (!manifest) return std::unexpected(manifest.error().message());
  return std::move(*manifest);
}

std::string to_compact_json(const Manifest& m) {
  std::string out;
  write_compact_json(m, [&out](std::string_view piece) { out += piece; });
  return out;
}

// These calls fix the member order, and root is written even when empty, so the output need not
// match the bytes a manifest was read from.
void write_compact_json(const Manifest& m, const std::function<void(std::string_view)>& put) {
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
  write_entries(out, m.executable_tree.files, put);
  out += "},\"content\":";
  write_entries(out, m.content, put);
  out += '}';
  // Sends what has gathered since the last entry; with both lists empty this is the only call and
  // carries the whole document.
  put(out);
}

}  // namespace manifest
