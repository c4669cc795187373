/* The outskirts' level script, compiled with embryo_cc into outskirts.amx
   (scripts/compile-test-scripts.sh). */

native newWorldParameter();
native addQuest(const name[], const description[]);

/* Every entity is in place: the town's errand, the ghouls on the grass here. */
public start() {
  addQuest("questGhouls", "questGhoulsDesc");
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
