/* The level behind the game's title, compiled with embryo_cc into intro.amx
   (scripts/compile-test-scripts.sh). The title runs over it and asks for the
   game's levels itself; the script sets the view behind the title (its cut
   scene's camera) and counts the frames it has shown. */

native addv(const name[], delta);
native setv(const name[], value);
native addDeferedCall(const name[]);
native cutScene(const name[]);

public start() {
  setv("introFrames", 0);
  cutScene("intro");
  addDeferedCall("wait");
  return 0;
}

/* Runs once a frame while the title shows. */
public wait() {
  addv("introFrames", 1);
  addDeferedCall("wait");
  return 0;
}
