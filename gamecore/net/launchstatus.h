// The launch status screen: one message box with a column per console (bust,
// name, level, gold and how far the exchange with it has come) and a footer
// naming the buttons that cancel or start. It only reads the launch state.
#pragma once

// Draws the screen for this frame.
void showNetPlayerStatus();
// The left edge of launch index i's column among n.
int netLaunchColumnX(int i, int n);
// A name as the screen shows it: at most 11 characters, "..." after a longer one.
void netLaunchShownName(const char* name, char* out, int size);
