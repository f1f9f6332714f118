// Fuzzes the whole trust path of a manifest with one fixed key.
// The first byte chooses the signature: odd, the target signs the rest itself so the JSON reader
// and the path checks see every input; even, the rest is "{signature text}\n{document}".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "manifest/manifest.h"
#include "manifest/policy.h"
#include "support/release_builder.h"

namespace {

const testkit::SigningKey& fixed_key() {
  static const testkit::SigningKey key = testkit::SigningKey::from_seed({
      0x51, 0x75, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x64, 0x65, 0x72, 0x20, 0x66, 0x75, 0x7a, 0x7a, 0x20,
      0x6b, 0x65, 0x79, 0x20, 0x6f, 0x6e, 0x6c, 0x79, 0x20, 0x66, 0x6f, 0x72, 0x20, 0x74, 0x65, 0x73,
  });
  return key;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool sign_here = (data[0] & 1) != 0;

  std::string signature;
  std::string_view document = input;
  if (sign_here) {
    signature = fixed_key().sign(document);
  } else {
    const auto line_end = input.find('\n');
    signature = std::string(input.substr(0, line_end));
    document = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  }

  auto result = manifest::verify_and_parse(document, signature, fixed_key().public_key());
  if (!result) {
    check(!sign_here || result.error().kind() != manifest::ManifestError::Kind::BadSignature);
    check(!result.error().message().empty());
    return 0;
  }
  for (const auto* list : {&result->content, &result->executable_tree.files}) {
    for (const auto& entry : *list) check(manifest::safe_relative_path(entry.path).has_value());
  }
  // What the store writes must read back as the same manifest.
  auto again = manifest::parse_manifest_json(manifest::to_compact_json(*result));
  check(again.has_value() && *again == *result);
  (void)manifest::enforce_policy(*result, 1704067200, 1, "0.7.1");
  return 0;
}
