#pragma once
#include <atomic>
#include <memory>

namespace lib {

// The one piece of managed state: pause_install sets it, an install run clears it and polls it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace lib
