/* The character-creation level, compiled with embryo_cc into varsel2.amx
   (scripts/compile-test-scripts.sh). It builds the camera ring past the ten
   characters and starts the screen; the screen itself asks for the next
   level once every player has a character. */

native setupPlayerSel();
native startPlayerSel();

public start() {
  setupPlayerSel();
  startPlayerSel();
  return 0;
}
