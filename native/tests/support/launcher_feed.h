#pragma once
// The launcher's own update feed as tests publish it: the endpoint path under the template
// "/launcher/{{target}}/{{arch}}/latest.json" and the platform key, in this build's own words
// (linux or darwin, and its processor).
#include <string>

namespace testkit {

std::string launcher_endpoint_path();
// The key the launcher looks for first, such as linux-x86_64-app.
std::string launcher_platform_key();

}  // namespace testkit
