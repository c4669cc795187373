// The controller configuration screen: a player gives the nine game actions
// the buttons they should have; the action that had a button takes the old
// one in exchange. In the game it loads its own lump into the borrowed texture
// cache buffer; the title front end's lump already holds its pieces.
#pragma once

#include <cstdint>

constexpr int kConfigActions = 9;
constexpr int kConfigButtonValues = 14;
constexpr int kConfigButtonGlyph = 123;  // glyph of buttonValues[k] is 123 + k

extern const char* const configStrings[kConfigActions];
extern const uint32_t buttonValues[kConfigButtonValues];

extern int32_t frontendControllerConfigRunning;
extern int32_t curFocus;       // the controller and player being configured
extern int32_t curSel, newSel; // the selected action and the one the bar moves to
extern float configT;          // the bar's slide, 0..1
extern int32_t configMode;     // 0 choosing an action, 1 waiting for a button
extern int32_t inGameConfigShuttingDown;
extern int32_t finishFrameCount;
extern void* myLumpBuffer;
extern int32_t askedForConfigLoad;
extern uint8_t configLumpLoaded;
extern int32_t initializedLump;

void frontendInitControllerConfig(int controller);
void frontendRunControllerConfig();
// The glyph of a button word: 123 + its row of buttonValues, -1 for a word no
// row holds.
int configButtonGlyph(uint32_t word);
