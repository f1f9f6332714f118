#pragma once
// Holds an install run at a named moment until a test releases it, so a browser test can act
// (press PAUSE, take a screenshot) while the run is provably mid-way.
#include <string>

#include <nlohmann/json.hpp>

namespace quor_ui_host {

// Arms the hold: the `hit`th time (counted from now) a run reaches `point`, it waits.
void arm_hold(std::string point, long hit);
// Lets a held run go on; disarms the hold unless it was armed again while the run was held.
void release_hold();
// {"point":..,"hit":..,"holding":bool}
nlohmann::json hold_state();

}  // namespace quor_ui_host
