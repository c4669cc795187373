// The save image as it travels to the other consoles of a network game:
// packed in place so that only its used parts go over the wire, and unpacked
// in place by the receiver. A network save also alters the image for a
// moment so that the slot holds only this console's own player.
#pragma once

#include <cstdint>

// The packed image: the header (with the check value at 110), everything up
// to the end of the first player record unchanged, then from kNpGameState
// the game-state entries (the empty one that ends the list included), the
// count of level-table entries, those entries, and the level records.
constexpr int kNpGameState = 28896;
constexpr int kNpWorkEntries = 1000;

// Packs the image in place; the packed length.
int MC_NetPack();
// Turns a packed image of receivedBytes bytes, at the start of the image
// buffer, back into a full image. A packed image that could not come from
// MC_NetPack (its parts past the received bytes, more than 26 levels or 312
// game-state entries, budgets beyond the level records, a name without its
// end, a check value that does not match) is refused: false, logged, and the
// image buffer left as it was received.
bool MC_NetUnPack(int receivedBytes);
// The packed length of a packed image, or -1 when it breaks the limits
// above (the check value is not looked at).
int netPackedLength(const uint8_t* packed, int receivedBytes);

void modifyRamSlotForNetSave();
void unModifyRamSlotForNetSave();
// For the title's summary of an online game: the level's display text
// narrowed to bytes (levelText holds 64), the difficulty and byte 88 of the
// first player.
void MC_GetNetGameInfo(int* value, int* difficulty, char* levelText);
