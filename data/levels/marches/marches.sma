/* The marches' level script, compiled with embryo_cc into marches.amx
   (scripts/compile-test-scripts.sh). */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
