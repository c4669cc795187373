/* The town where a new game's characters gather, compiled with embryo_cc into
   varsel.amx (scripts/compile-test-scripts.sh). The title asks for it once
   the players have chosen a game; until the character selection shows the
   new characters here, it moves on to the town after a second (50 frames). */

native addv(const name[], delta);
native setv(const name[], value);
native addDeferedCall(const name[]);
native newWorld(const name[]);

public start() {
  setv("gatherFrames", 0);
  addDeferedCall("wait");
  return 0;
}

public wait() {
  if (addv("gatherFrames", 1) >= 50) {
    newWorld("varnholt");
  } else {
    addDeferedCall("wait");
  }
  return 0;
}
