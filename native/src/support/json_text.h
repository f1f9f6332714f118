#pragma once
// JSON string literals for hand-written documents whose key order is part of their format.
#include <string>
#include <string_view>

namespace support {

// Appends text as a quoted JSON string: the quotation mark, the reverse solidus and control
// characters escaped, every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace support
