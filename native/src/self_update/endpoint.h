#pragma once
// Endpoint templates: the placeholders the update server sees filled in.
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "support/result.h"

namespace self_update {

// The words the update server sees: this build's own system and processor, so that no build is
// ever offered another one's bundle.
inline constexpr std::string_view kTarget = platform::kDesktop == platform::Desktop::MacOS ? "darwin" : "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArch = "aarch64";
#else
#error "no update-endpoint word for this processor"
#endif

// Replaces "{{current_version}}", "{{target}}" and "{{arch}}", written plainly or
// percent-encoded ("%7B%7Btarget%7D%7D", either hex case).
std::string fill_endpoint(std::string_view tmpl, std::string_view current_version);

// Fails for a text that is not an absolute URL with a host, or whose scheme is not https.
// The first error starts "invalid", the second "insecure".
support::Result<void> require_https_url(const std::string& url);

}  // namespace self_update
