// The level-script host: the current level's script and the abstract machine
// that runs it, public functions run by name (now, deferred to the next
// frame, or once as the post action), and the game-state variables that
// scripts, dialogues and game code share and the save game keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/amx.h"

// "script.scr" starts with the console's 96-byte machine control block; the
// program image follows it.
constexpr int kScriptControlBlockSize = 96;
constexpr int kGameStateBytes = 8192;
constexpr int kMaxDeferedCalls = 64;
constexpr int kDeferedCallChars = 80;   // 79 characters and a NUL
constexpr int kPostActionChars = 200;   // 199 characters and a NUL
constexpr int kGameStateNameChars = 256;

extern void* curScriptPtr;  // the loaded "script.scr", or null
extern AMX scriptAmx;       // the machine of the current script
// Entries {lower-case name, NUL, signed byte}; an empty name ends the store.
extern uint8_t gameStateData[kGameStateBytes];
extern char deferedCall[2][kMaxDeferedCalls][kDeferedCallChars];
extern int32_t scriptFrame;
extern int32_t nmDeferedCalls;      // calls of the current bank to run this frame
extern int32_t nextNmDeferedCalls;  // calls queued so far for the next frame
extern char postAction[kPostActionChars];
extern uint8_t scriptInPostAction;  // 1 while the post action runs

// Copies at most size - 1 characters of src and a NUL: names cut to their
// destinations.
void scriptCopyName(char* dest, const char* src, size_t size);

// Adds the task "Script" and forgets any script.
void scriptInit();
// Makes image, of size bytes as read, the current script (null: none). The
// program's own size field is checked against the bytes there are, so a cut
// "script.scr" is refused; an image the machine refuses is reported and
// leaves no script.
void scriptSetScript(void* image, int size);
// Runs the current script's public function now; its result, or -1 when the
// name is null, there is no script or no such function, or the call failed.
int scriptStart(const char* name);
// Queues the function for the next frame's Script task; with 64 queued the
// call is dropped.
void scriptAddDeferedCall(const char* name);
// The Script task, and the same pass run directly by the game loop.
void scriptTask();
void scriptRun();
void scriptSetPostAction(const char* name);
// Runs the post action once, if one is set, with scriptInPostAction at 1.
void scriptActivatePostAction();
// No deferred calls pending or queued, frame 0; the super clear also drops the post action.
void scriptClear();
void scriptSuperClear();
// Game-state variables: case-insensitive names, values -128..127; a name not
// yet stored is added. A full store keeps its entries and adds nothing.
int scriptGetGameState(const char* name);
void scriptSetGameState(const char* name, int value);
void scriptClearAllGameState();
// The index-th variable's name (from 0) with its value, or null past the last.
char* scriptGameStateEntry(int index, int* value);
