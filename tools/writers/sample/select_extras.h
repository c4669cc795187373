// What the character-creation sets ("select.lmp", "select2.lmp") hold beyond
// the looks themselves (player_looks.h): each row's character dressed in its
// class's starting outfit (leather, or cloth for the two Osrani wizards:
// "%s_lethbody11", "%s_lethleggings11", "%s_lethboots11" or
// "%s_cloth1body11", "%s_cloth1leggings11", "%s_cloth1boots11", each a
// ".vif" fitted over the look's bones and its ".tex"), the four weapons the
// rows hold ("longaxe15", "short_sword11", "mace15", "quarter_staff13"), and
// the four moves the screen plays ("%s_intro1.anm" to "%s_intro4.anm": a
// stance, a flourish, a second stance and a flourish), all under the row's
// character name. The Osrani rows are named "osrm" and "osrf" where their
// looks are "osm" and "osf": under those names the looks' own resources are
// shared too, so that the ring shows them.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/sample/player_looks.h"

namespace toolwriters {

// The row names of the ten looks, by character type.
extern const char* const kSelectRowNames[kPlayerLookTypes];

// The resources, after playerLookResources' of the same looks and set (the
// shares name those). small: the small set's single coarse level.
std::vector<LookResource> selectionResources(const std::vector<PlayerLook>& looks, bool small);

}  // namespace toolwriters
