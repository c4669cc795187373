// The menu widget: every list-style screen of the game core is a static table
// of rows that menuRun moves through and edits and menuDraw draws with its
// sliding highlight bar and frame. The selection lives in the table's
// terminating row; the widget keeps only the highlight timer, shared by every
// table.
#pragma once

#include <cstdint>

struct Font;
struct pad;

// Row kinds.
enum : int32_t {
  kMenuAction = 0,
  kMenuInt = 1,      // int, left -1, right +1
  kMenuFloat = 2,    // float, left -0.1, right +0.1
  kMenuToggle = 3,   // int 0 or 1
  kMenuSlider = 4,   // float 0..1, held left/right move it 0.01 a frame
  kMenuLabel = 5,    // never selectable
  kMenuActLevel = 6, // a level of another act (the level-warp list)
  kMenuOtherLevel = 7,
  kMenuMeter = 8,    // float 0..1 shown with the voice threshold tick
};
constexpr uint32_t kMenuHidden = 1;
constexpr int kMenuMaxRows = 128;
constexpr int kMenuRowHeight = 22;

// One row; a row whose text is null ends the table, and its kind word holds
// the selection (bits 0-6) and the previous selection (bits 8 and up).
//
// What a row edits is typed by its kind: an integer step or a toggle a 32-bit
// word, a float step, a slider or a meter a float. Rows are made only by the
// functions below, each taking the one pointer type its kind reads and
// writes, so a toggle pointed at a byte flag (or a slider at an int) does not
// compile. The screens still rewrite a row's text, kind and flags at run
// time; a value of the other type reads as absent, never reinterpreted.
struct Menu {
  const char* text = nullptr;  // a text key when it contains "menu_", otherwise shown as it is
  int32_t kind = 0;
  uint32_t flags = 0;

  // The terminating row, selection 0.
  constexpr Menu() = default;

  int32_t* word() const { return word_; }
  float* number() const { return number_; }

 private:
  constexpr Menu(const char* t, int32_t k, int32_t* w, float* f, uint32_t fl)
      : text(t), kind(k), flags(fl), word_(w), number_(f) {}
  int32_t* word_ = nullptr;
  float* number_ = nullptr;

  friend constexpr Menu menuAction(const char*, uint32_t);
  friend constexpr Menu menuLabel(const char*, uint32_t);
  friend constexpr Menu menuIntStep(const char*, int32_t*, uint32_t);
  friend constexpr Menu menuFloatStep(const char*, float*, uint32_t);
  friend constexpr Menu menuToggle(const char*, int32_t*, uint32_t);
  friend constexpr Menu menuSlider(const char*, float*, uint32_t);
  friend constexpr Menu menuMeter(const char*, float*, uint32_t);
};

constexpr Menu menuAction(const char* text, uint32_t flags = 0) { return {text, kMenuAction, nullptr, nullptr, flags}; }
constexpr Menu menuLabel(const char* text, uint32_t flags = 0) { return {text, kMenuLabel, nullptr, nullptr, flags}; }
constexpr Menu menuIntStep(const char* text, int32_t* value, uint32_t flags = 0) {
  return {text, kMenuInt, value, nullptr, flags};
}
constexpr Menu menuFloatStep(const char* text, float* value, uint32_t flags = 0) {
  return {text, kMenuFloat, nullptr, value, flags};
}
constexpr Menu menuToggle(const char* text, int32_t* value, uint32_t flags = 0) {
  return {text, kMenuToggle, value, nullptr, flags};
}
constexpr Menu menuSlider(const char* text, float* value, uint32_t flags = 0) {
  return {text, kMenuSlider, nullptr, value, flags};
}
constexpr Menu menuMeter(const char* text, float* value, uint32_t flags = 0) {
  return {text, kMenuMeter, nullptr, value, flags};
}
constexpr Menu menuEnd() { return {}; }

// The direction masks: the pad's arrows with the left stick's bits.
constexpr uint32_t kMenuUp = 0x101000, kMenuDown = 0x204000, kMenuLeft = 0x408000, kMenuRight = 0x802000;

// The highlight timer: 0 right after a selection change, 1.0 once the bar has
// arrived; input waits for it.
extern float menuT;

int menuRun(Menu* menu, pad* p, int* changed);
void menuDraw(int x, int y, Menu* menu, unsigned int colour, unsigned int highlight, Font* font, int player);
void menuSetPos(Menu* menu, int pos);
unsigned int lerpColor(unsigned int a, unsigned int b, float f);
// No parameter editor exists in this game.
int paramRunning();

// Rows up to the terminating one; the selection and the previous one.
int menuRows(const Menu* menu);
int menuSelection(const Menu* menu);
int menuPrevious(const Menu* menu);

// The menu's height drawn: 22 a visible row and 6.
int menuHeight(const Menu* menu);
// The offset, a multiple of 22, that keeps the selected row between y 20 and
// 400 (non-zero makes the highlight jump).
int menuScrollOffset(const Menu* menu);
// The y a visible row's text is printed at for a menu centred on y (hidden
// rows take no space); a hidden row answers the next visible row's place.
int menuRowY(const Menu* menu, int y, int row);

// Plays a sound sequence of "fx.lmp" on no object (the menus' sounds).
void menuPlayFx(const char* name);
