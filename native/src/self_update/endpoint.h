#pragma once
// Endpoint templates: the placeholders the update server sees filled in.
#include <string>
#include <string_view>

#include "support/result.h"

namespace self_update {

inline constexpr std::string_view kTarget = "darwin";
inline constexpr std::string_view kArch = "x86_64";

// Replaces "{{current_version}}", "{{target}}" and "{{arch}}", written plainly or
// percent-encoded ("%7B%7Btarget%7D%7D", either hex case).
std::string fill_endpoint(std::string_view tmpl, std::string_view current_version);

// Fails for a text that is not an absolute URL with a host, or whose scheme is not https.
// The first error starts "invalid", the second "insecure".
support::Result<void> require_https_url(const std::string& url);

}  // namespace self_update
