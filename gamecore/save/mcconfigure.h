// The card check: before any save, load or configuration save, and at
// start-up, it finds the cards in both ports and every multitap slot, lets
// the player choose among several, offers to format an unformatted card and
// to create the game's folder, checks the sizes of its files, repairs a
// damaged folder or slot files, and at start-up reads the configuration
// record. A step function called once a frame; the chosen card is
// remembered for the next check.
#pragma once

#include <cstdint>

constexpr int kMcSizeMarks = 64;  // one per listing entry

extern int configState;
extern int lastCardPort, lastCardSlot;
extern int configFormatted, wasFormatting;
extern int blocksFree;
extern char originalSlotCount[2];
extern int oldCard, curCard;
extern int fakeCardDisplay;
extern uint8_t slotsCorrupted[kMcSizeMarks];
extern int cdPos, iconBytes;
extern uint8_t cdDone;

// 0 running, 1 a usable card with a complete folder chosen (MCA_Port,
// MCA_Slot), -1 declined or card handling disabled.
int runConfigure(int startUp, unsigned short* title, int askCard);
// Takes a configuration record read from a card into MC_GameConfig word by
// word: a word outside what the game writes keeps its current value. The
// words taken.
int takeConfigRecord(const uint8_t* bytes, int size);
