/*
 * Keeps the state of an install run in journal.json under the install root, where a later run can
 * read it. Saving turns the journal into JSON text and writes it durably; loading checks the shape
 * of that JSON and answers nullopt when the file can't be read or is malformed, so a damaged
 * journal counts as none. The two questions at the end weigh a journal in the Committing phase
 * against the recorded release.
 */
#include "install/journal.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "manifest/manifest.h"
#include "platform/durable.h"
#include "platform/fd.h"

namespace install {

// These names are the on-disk format: load compares against them too, so changing one makes
// journals already written with it unreadable.
std::string_view phase_name(Journal::Phase phase) {
  switch (phase) {
    case Journal::Phase::Staging: return "staging";
    case Journal::Phase::Ready: return "ready";
    case Journal::Phase::Committing: return "committing";
  }
  return "staging";
}

std::string Journal::text() const {
  using Json = nlohmann::ordered_json;
  // Invalid UTF-8 is written as the replacement character; the default handler would throw from
  // dump.
  constexpr auto kReplace = Json::error_handler_t::replace;
  Json j;
  j["phase"] = phase_name(phase);
  j["release_counter"] = release_counter;
  j["game_version"] = game_version;
  // Must stay the last key, and the ordered JSON type keeps it there: the code below cuts the
  // text's tail, counting on it being this empty array and the closing brace.
  j["done"] = Json::array();
  std::string text = j.dump(2, ' ', false, kReplace);
  if (done.empty()) return text;
  // The list is written one digest at a time, as the pretty form lays it out, instead of
  // building a second copy of every digest in a document first.
  text.resize(text.size() - std::string_view("[]\n}").size());
  // The four characters "[]\n}" are gone, so the text now ends in "done": and a space, and the
  // array is reopened here.
  text += "[";
  for (std::size_t i = 0; i < done.size(); ++i) {
    text += i == 0 ? "\n    " : ",\n    ";
    text += Json(done[i]).dump(-1, ' ', false, kReplace);
  }
  text += "\n  ]\n}";
  return text;
}

support::Result<void, InstallError> Journal::save(const std::filesystem::path& install_root) const {
  if (int code = platform::create_folders(install_root); code != 0)
    return std::unexpected(InstallError::from_errno(code));
  platform::DurableWriteOptions options;
  options.temp_path = install_root / "journal.tmp";
  options.flush_folder = false;
  if (auto written = platform::write_file_durably(install_root / "journal.json", text(), options); !written)
    return std::unexpected(InstallError::from_errno(written.error().code));
  return {};
}

void Journal::clear(const std::filesystem::path& install_root) {
  std::error_code ec;
  std::filesystem::remove(install_root / "journal.json", ec);
}

std::optional<Journal> Journal::load(const std::filesystem::path& install_root) {
  // One digest a line for each blob of a release: never more than its manifest.
  auto bytes = platform::read_state_file(install_root / "journal.json", manifest::kMaxManifestBytes);
  if (!bytes) return std::nullopt;
  // Without exceptions a syntax error yields a discarded value, which is not an object and so is
  // refused by the next check.
  const auto j = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto phase = j.find("phase");
  const auto counter = j.find("release_counter");
  const auto version = j.find("game_version");
  const auto done = j.find("done");
  // The counter must be a non-negative integer: -1 or 2.0 is refused.
  if (phase == j.end() || !phase->is_string() || counter == j.end() || !counter->is_number_unsigned() ||
      version == j.end() || !version->is_string() || done == j.end() || !done->is_array())
    return std::nullopt;
  Journal journal;
  const std::string name = phase->get<std::string>();
  bool known = false;
  for (Phase p : {Phase::Staging, Phase::Ready, Phase::Committing})
    if (name == phase_name(p)) journal.phase = p, known = true;
  if (!known) return std::nullopt;
  journal.release_counter = counter->get<std::uint64_t>();
  journal.game_version = version->get<std::string>();
  auto digests = std::make_shared<std::vector<std::string>>();
  // An element that isn't a string is skipped without refusing the journal.
  for (const auto& d : *done)
    if (d.is_string()) digests->push_back(d.get<std::string>());
  journal.done.assign(digests->begin(), digests->end());
  // Keeps the loaded strings alive as long as the journal holds them.
  journal.loaded_done_ = std::move(digests);
  return journal;
}

namespace {

// Whether the journal says a run began changing live files, and whether it named the recorded release.
std::optional<bool> committing_for_record(const std::filesystem::path& install_root,
                                          const std::optional<std::string>& recorded_version,
                                          std::uint64_t recorded_counter) {
  const std::optional<Journal> journal = Journal::load(install_root);
  if (!journal || journal->phase != Journal::Phase::Committing) return std::nullopt;
  // With no recorded version the answer is false, not nullopt: a commit began and no record
  // matches it.
  return recorded_version && journal->names(*recorded_version, recorded_counter);
}

}  // namespace

bool install_unfinished(const std::filesystem::path& install_root, const std::optional<std::string>& recorded_version,
                        std::uint64_t recorded_counter) {
  // An empty optional equals neither false nor true, so without a Committing journal both this and
  // install_recorded answer false.
  return committing_for_record(install_root, recorded_version, recorded_counter) == false;
}

bool install_recorded(const std::filesystem::path& install_root, const std::optional<std::string>& recorded_version,
                      std::uint64_t recorded_counter) {
  return committing_for_record(install_root, recorded_version, recorded_counter) == true;
}

}  // namespace install
