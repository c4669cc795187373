// The game's window: the picture shown at twice its size, with the keyboard
// and game controllers read through it as the console's pads and keyboard.
#pragma once

// Opens it; without a display the run goes on headless, after a line saying so.
bool openGameWindow();

// Closes it and gives the pads and keyboard back to their scripted input.
void closeGameWindow();
