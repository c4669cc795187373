/* The cavern's level script, compiled with embryo_cc into cavern.amx
   (scripts/compile-test-scripts.sh). */

native newWorldParameter();

/* A player steps into the way back to the town in the first room: the level
   its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
