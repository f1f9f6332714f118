#pragma once
// What the build generates from ui/dist and native/icons (embed-assets).
#include <span>

#include "shell/assets.h"

namespace shell::gtk {

const AssetTable& embedded_ui();
std::span<const unsigned char> embedded_window_icon();

}  // namespace shell::gtk
