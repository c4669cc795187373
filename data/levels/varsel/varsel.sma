/* The town where a new game's characters gather, compiled with embryo_cc into
   varsel.amx (scripts/compile-test-scripts.sh). The title asks for it once
   the players have chosen a game: while characters are still to be made it
   sends them on to the creation level; afterwards it stands the finished
   characters at their markers and moves on to the town after two seconds
   (100 frames). */

native getv(const name[]);
native addv(const name[], delta);
native setv(const name[], value);
native addDeferedCall(const name[]);
native newWorld(const name[]);
native setupPlayerSel();

public start() {
  if (getv("needPlayers")) {
    newWorld("varsel2");
    return 0;
  }
  setupPlayerSel();
  setv("gatherFrames", 0);
  addDeferedCall("wait");
  return 0;
}

public wait() {
  if (addv("gatherFrames", 1) >= 100) {
    newWorld("varnholt");
  } else {
    addDeferedCall("wait");
  }
  return 0;
}
