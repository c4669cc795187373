/* The level behind the game's title, compiled with embryo_cc into intro.amx
   (scripts/compile-test-scripts.sh). The title runs over it and asks for the
   game's levels itself; the script only counts the frames it has shown. */

native addv(const name[], delta);
native setv(const name[], value);
native addDeferedCall(const name[]);

public start() {
  setv("introFrames", 0);
  addDeferedCall("wait");
  return 0;
}

/* Runs once a frame while the title shows. */
public wait() {
  addv("introFrames", 1);
  addDeferedCall("wait");
  return 0;
}
