// Start-up and the main sequence: the engine's start-up, the I/O processor's
// modules, the legal and logo screens, the command line and the outer loop
// that alternates between the game's menus, a game and the online front end;
// and the engine's stop, restore and reboot around the front end.
#pragma once

#include <cstdint>

struct Font;
struct Menu;
struct _texture;

// The game language: 0 English, 1 Spanish, 2 Italian, 3 French, 4 German. It
// picks the text lump, the legal screen's bottom picture and the language
// handed to the online front end.
extern int8_t language;
extern int32_t skipIntro;           // a button pressed on a logo skips the other logos
extern uint8_t coreLaunchKLV;       // the menus ask for the online front end after the game
extern uint8_t fromKLV;             // back from the online front end
extern uint8_t fromKLVButEnteringGame;  // back from it with a network game to start
extern Font* defaultFont;
extern Font* mediumFont;
extern Font* smallFont;
extern _texture* haloTexture1;
extern _texture* haloTexture2;
extern _texture* haloTexture3;
extern _texture* haloTexture4;
extern _texture* haloTexture5;
extern _texture* haloTexture6;
extern _texture* haloTexture7;
extern _texture* haloTexture8;
extern void* memAllocPtr;      // the block taken for the core's heap
extern int32_t memAllocSize;   // the bytes the heap manages
extern char engineCurrentLevelName[80];
extern uint8_t coreForceSmallCharacters;  // every player uses the small model set, even alone
// The first level of the game in place of the menus' own ("--level NAME" on
// the command line); empty: none. Taken once.
extern char coreFirstLevel[80];
// The players of a game started by "--level" ("--players N", 1 to 4; one
// controller each).
extern int32_t coreFirstLevelPlayers;
// The first player's character type in such a game ("--character N", 0 to 9:
// a cleric is 4 or 5); -1: the first preset.
extern int32_t coreFirstLevelCharacter;
// The named entrance of that first level the players start at ("--entrance
// NAME"); empty: the level's default start.
extern char coreFirstEntrance[32];
extern Menu languageMenu[];

// ---- the program --------------------------------------------------------------------
// The game core's main: start-up, then the outer loop for ever. (The host's own
// main, in program/main.cpp, runs it on the game's main thread.)
[[noreturn]] void coreMain(int argc, char** argv);
// Steps 1 to 16 of main: the engine, the handlers, the boot of the game, the
// lumps, the legal and logo screens, the command line and the preset players.
void coreStartUp(int argc, char** argv);
// The command line as start-up reads it: "--net" sets network mode.
void coreReadCommandLine(int argc, char** argv);
// One pass of the outer loop: the game's menus, a game, and the front end when asked.
void coreOuterLoopPass(int argc, char** argv);
// The language's text lump: "gtext_fr.lmp", "gtext_ge.lmp", "gtext_sp.lmp" or "gtext.lmp".
const char* coreTextLumpName(int lang);
// The language's lumps: down to lock level 50, the text lump (locked at 100),
// then "fx.lmp" again (locked at 50).
void coreLoadLanguageLumps();
// The halo textures 2 to 8 of "fx.lmp", looked up again after it loads.
void coreFindHaloTextures();
// The argument that equals name exactly (argv[1] on), or with value the one
// after it; null when absent.
char* findArg(int argc, char** argv, const char* name, bool value);

// ---- the engine ---------------------------------------------------------------------
// The master volume main passes: the largest float below 1.0.
constexpr uint32_t kCoreMasterVolumeBits = 0x3F7FFFFF;
void engineInit(float volume);
void engineClear();
void engineRestore();
[[noreturn]] void engineReboot();
void engineRebootIOP();

// ---- the I/O processor --------------------------------------------------------------
struct IopModuleLoad {
  const char* name;
  const char* args;  // NUL-separated texts
  int argLength;     // bytes
};
constexpr int kIopModuleCount = 20;
extern const IopModuleLoad iopModules[kIopModuleCount];
// The I/O processor's replacement image in the module folder.
extern const char* const iopRebootImage;
void initSif();
// Prints the I/O processor's largest free block and its total free memory in
// KB with a format of two %d ("postMC %dk %dk\n").
void corePrintIopMemory(const char* format);
// "cdrom0:\QV\0MOD\<NAME>;1" in one static buffer, printed as the module load.
char* engineGetIOPModuleName(const char* name);

// ---- a process that starts the engine again -----------------------------------------
// The console starts the engine once; tests and benchmarks start it again in
// one process. On the game's main thread at the end of a run: what the engine
// keeps in its heap goes, and the handlers it installed.
void coreEngineLetGo();
// After the kernel's run: the heap block is given back and every pointer
// kept outside it into it is forgotten, so that the next start begins with
// nothing of this one.
void coreEngineForget();
// What the level's wraiths, orc and wood-elf commanders and vehicles
// registered of themselves outside the heap, dropped without their
// destructors (their pools are gone or about to be laid out afresh).
void coreForgetLevelRegistries();

// ---- screens --------------------------------------------------------------------------
void simpleDrawLoop(int (*screen)());
void subDrawLoop(int (*screen)());
int displayLegalScreen();
int displayVekLogo();
int displayTQXLogo();
int displayMWLogoScreen();
int runLanguageMenu();

// ---- hooks ------------------------------------------------------------------------------
void rejectForeignModules();
void prepareMemoryCard();
void skirmishInit();
void randomMonsters(char*, int, float, float);
void skirmishHeartBeat();
bool mcProcessKick();
