#include "self_update/kept_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "log/log.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "platform/text.h"
#include "self_update/install.h"

namespace self_update {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLogTarget = "quor_self_update";
// The record holds one version text from an update document, which is itself capped at 1 MiB.
constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

fs::path beside(const fs::path& bundle, std::string_view what) {
  const fs::path folder = bundle.has_filename() ? bundle : bundle.parent_path();
  return folder.parent_path() / fmt::format(".{}.{}", folder.filename().string(), what);
}

}  // namespace

fs::path previous_bundle(const fs::path& bundle) { return beside(bundle, "previous"); }

void remove_kept(const fs::path& previous) {
  struct stat info {};
  if (::lstat(previous.c_str(), &info) != 0) return;
  std::error_code ec;
  if (S_ISDIR(info.st_mode)) fs::remove_all(previous, ec);
  else fs::remove(previous, ec);
  if (ec)
    logging::warn(kLogTarget, "could not remove {}: {}", platform::display(previous), platform::os_error(ec.value()));
}

void settle_after_start(const fs::path& bundle) {
  const fs::path previous = previous_bundle(bundle);
  struct stat info {};
  if (::lstat(previous.c_str(), &info) != 0) return;
  remove_kept(previous);
  logging::info(kLogTarget, "the launcher runs from {}; removed the bundle kept beside it, {}",
                platform::display(bundle), platform::display(previous));
}

support::Result<void> put_previous_back(const fs::path& bundle) {
  const fs::path previous = previous_bundle(bundle);
  struct stat info {};
  if (::lstat(previous.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return support::fail(fmt::format("no previous bundle is kept at {}", platform::display(previous)));
  auto exchanged = exchange_folders(previous, bundle);
  if (!exchanged) {
    // Without a swap in one step: the new bundle goes to a free name, the old one back.
    const fs::path failed = beside(bundle, "failed");
    remove_kept(failed);
    if (::rename(bundle.c_str(), failed.c_str()) != 0 || ::rename(previous.c_str(), bundle.c_str()) != 0)
      return support::fail(fmt::format("could not put the previous bundle {} back at {}: {}",
                                       platform::display(previous), platform::display(bundle),
                                       platform::os_error(errno)));
    if (::rename(failed.c_str(), previous.c_str()) != 0) remove_kept(failed);
  }
  (void)platform::flush_folder(bundle.parent_path());
  return {};
}

void record_applied(const fs::path& bundle, std::string_view version) {
  // A fixed temporary name: a write killed before its rename leaves a file the next one takes over.
  const fs::path record = beside(bundle, "applied");
  platform::DurableWriteOptions options;
  options.temp_path = beside(bundle, "applied.tmp");
  if (auto written = platform::write_file_durably(record, version, options); !written)
    logging::warn(kLogTarget, "could not record the applied launcher version in {}: {}",
                  platform::display(written.error().path), written.error().message());
}

bool applied_last(const fs::path& bundle, std::string_view version) {
  // Written by an earlier run, so read as outside input: a regular file of bounded size.
  auto text = platform::read_state_file(beside(bundle, "applied"), kMaxRecordBytes);
  return text && *text == version;
}

}  // namespace self_update
