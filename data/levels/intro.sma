/* The level behind the game's menus, compiled with embryo_cc into intro.amx
   (scripts/compile-test-scripts.sh). Until the title menu chooses, the game
   shows it for two seconds (100 frames) and goes on to the town. */

native addv(const name[], delta);
native setv(const name[], value);
native addDeferedCall(const name[]);
native newWorld(const name[]);

public start() {
  setv("introFrames", 0);
  addDeferedCall("wait");
  return 0;
}

/* Runs once a frame until the time is up. */
public wait() {
  if (addv("introFrames", 1) >= 100) {
    newWorld("varnholt");
  } else {
    addDeferedCall("wait");
  }
  return 0;
}
