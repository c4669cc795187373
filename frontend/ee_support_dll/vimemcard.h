// The front end's files on the memory card in port 0: one product folder
// holding the icon description "icon.sys", the list icon, the space
// reservation "pad.dat", a marker file named after the product, and the
// application's own files ("game.opt", "session.id").
//
// Results are 0 for success, -1 for failure and -2 for each operation's one
// expected special case (no room for writes; no such file or folder for
// reads, deletes and listings). At most one asynchronous operation is
// pending at a time; VIMemCardAsyncIdle finishes it.
//
// File names are checked before a card path is built from them: 1 to 31
// bytes, no "/" or "\", neither "." nor "..".
#pragma once

#include "frontend/ee_support_dll/viicon.h"

struct VIMemCardDirEntry {
  char name[32];
};

constexpr const char* kVIMemCardPadName = "pad.dat";
constexpr const char* kVIMemCardMarker = "12345678";
// Entries a folder listing looks at.
constexpr int kVIMemCardListEntries = 18;

int VIMemCardLazyInit();

// 0 usable, 1 no card, 2 unformatted, 3 a new formatted card, 4 a new
// unformatted card, 5 not usable (a first-generation card, or the card
// library could not answer). freeKB, when given, receives the free space.
int VIMemCardStatus(int* freeKB);
// 1 when the product folder exists with its icon description, 0 when it
// does not, -1 when the card cannot be asked.
int VIMemCardIsPrepared();
// Builds the product folder when it is missing; padKB > 0 then reserves
// space, 0 writes the marker, < 0 stops after the icon files.
int VIMemCardPrepare(int padKB);
int VIMemCardPad(int totalKB);
int VIMemCardPadAsync(int totalKB);
// The bytes "pad.dat" must hold so that the folder claims totalKB in all;
// -1 when the folder cannot be listed.
long VIMemCardPadBytes(int totalKB);
int VIMemCardUnpad();
int VIMemCardAsyncIdle();
int VIMemCardGetDir(VIMemCardDirEntry* entries, int max);
int VIMemCardReadFileAsync(const char* name, void* buffer, int size);
int VIMemCardReadFile(const char* name, void* buffer, int size);
int VIMemCardWriteFileAsync(const char* name, const void* data, int size);
int VIMemCardWriteFile(const char* name, const void* data, int size);
int VIMemCardDeleteFile(const char* name);
int VIMemCardFormat();

const char* VIMemCardProductId();
// At most 31 characters and a valid card name; -1 (nothing changes)
// otherwise.
int VIMemCardSetProductId(const char* id);
const char* VIMemCardProductTitle();
// At most 63 characters; it reaches the icon description only when set
// before the first memory-card operation.
int VIMemCardSetProductTitle(const char* title);

// The folder's icon description.
const VIIconDefinition& VIMemCardIcon();
// Forgets the lazy initialisation and any pending operation (tests).
void VIMemCardReset();
