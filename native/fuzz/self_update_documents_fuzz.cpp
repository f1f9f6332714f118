// The self-updater's untrusted inputs: the update document, and the minisign key and signature
// files. The first byte picks the reader. A signature that verifies against the fixed key must
// be one of the two that minisign itself made for the fixed data (no forgery gets through).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/base64.h"
#include "self_update/document.h"
#include "self_update/minisign.h"
#include "self_update/semver.h"

namespace {

namespace su = self_update;

void check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key D3A950BBF4096122\n"
    "RWQiYQn0u1Cp02f9Uny04U3Zxm4iklflWXV1wTP8hkO3XBm7rdoDKLGV\n";
constexpr std::string_view kData = "quorvander fuzz data\n";
// The signature and global-signature lines of the two genuine signatures (prehashed, legacy).
constexpr std::string_view kGenuine[][2] = {
    {"RUQiYQn0u1Cp0xSWBQEdHpm9nob6RmWoQAhvqlBEv8F2bbpl21YlEYSyQJZFmAWkfHnA/ZIIOEoYA5/35r5xlieqEOKfa3tSnwo=",
     "Z2hmr5B2axWg/lsJU0ORX67LXtDWgOySz62cgCvYVnpqQKpsvWjd+MH80JwbtI5kPaj/PadNNG9AVtDU9VIhDw=="},
    {"RWQiYQn0u1Cp0x0jHb0K8yAq8t0fcTHgX+XAKvX9yNQ+mII5CXiP7uqu4HAh6P22qZoEAxEbmiQhaY9fDCjF5B/wEgpPbuZGygw=",
     "PJIJcYpwfBBxL/xbcyQXyH6aejpKae9n7JAfZIr9f80H716apbzrClPHRolb0CqfKEQuRya75nC5GDROK0lWCQ=="},
};
constexpr std::string_view kTrusted[] = {"fuzz seed", "fuzz legacy"};

const su::minisign::PublicKey& fixed_key() {
  static const su::minisign::PublicKey key = [] {
    auto parsed = su::minisign::parse_public_key(kPublicKey);
    check(parsed.has_value());
    return *parsed;
  }();
  return key;
}

bool is_genuine(const su::minisign::Signature& sig) {
  for (std::size_t i = 0; i < 2; ++i) {
    auto line = su::base64_decode(kGenuine[i][0]);
    auto global = su::base64_decode(kGenuine[i][1]);
    check(line && line->size() == 74 && global && global->size() == 64);
    const auto same_bytes = [](std::span<const std::uint8_t> a, std::string_view b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
    };
    if (same_bytes(sig.signature, std::string_view(*line).substr(10)) && same_bytes(sig.global_signature, *global) &&
        sig.trusted_comment == kTrusted[i])
      return true;
  }
  return false;
}

void document(std::string_view body) {
  auto doc = su::parse_update_document(body);
  if (!doc) {
    check(!doc.error().empty());
    return;
  }
  // The written version reads back as the same version.
  auto again = su::SemVer::parse(doc->version.to_string());
  check(again && *again == doc->version);
  const std::vector<std::string> keys = {"darwin-x86_64", "darwin-x86_64-app"};
  if (auto download = su::select_download(*doc, keys)) {
    check(doc->platforms || (doc->url && doc->signature));
  }
}

void signature(std::string_view text, std::span<const std::uint8_t> data) {
  auto sig = su::minisign::parse_signature(text);
  if (!sig) return;
  auto verified = su::minisign::verify(fixed_key(), *sig, data);
  if (verified) check(is_genuine(*sig) && std::string_view(reinterpret_cast<const char*>(data.data()), data.size()) == kData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto fixed = std::span(reinterpret_cast<const std::uint8_t*>(kData.data()), kData.size());
  switch (data[0] % 5) {
    case 0:
      document(rest);
      break;
    case 1:
      (void)su::minisign::parse_public_key(rest);
      break;
    case 2:
      signature(rest, fixed);
      break;
    case 3: {
      // The signature as the update document carries it: base64 of the whole file.
      if (auto text = su::base64_decode(rest)) signature(*text, fixed);
      break;
    }
    default: {
      // The genuine signature over fuzzed data: only the fixed data may verify.
      const std::string sig_file = "untrusted comment: x\n" + std::string(kGenuine[0][0]) + "\ntrusted comment: " +
                                   std::string(kTrusted[0]) + "\n" + std::string(kGenuine[0][1]) + "\n";
      signature(sig_file, std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
      break;
    }
  }
  (void)su::is_rfc3339(rest);
  return 0;
}
