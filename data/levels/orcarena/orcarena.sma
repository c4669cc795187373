/* The great orc's arena's level script, compiled with embryo_cc into
   orcarena.amx (scripts/compile-test-scripts.sh). A player in the trigger
   at the start starts the great orc's fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  setv("orcFight", 0);
  return 0;
}

public orcfight() {
  if (getv("orcFight") == 0) {
    setv("orcFight", 1);
    trigger("GreatOrc", 1);
  }
  return 0;
}

public notorcfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
