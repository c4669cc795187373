/* The level behind the game's menus, compiled with embryo_cc into intro.amx
   (scripts/compile-test-scripts.sh). Until the title menu chooses, the game
   goes on to the town. */

native newWorld(const name[]);

public start() {
  newWorld("varnholt");
  return 0;
}
