/* The boss yard's level script, compiled with embryo_cc into bossyard.amx
   (scripts/compile-test-scripts.sh). A player stepping into the trigger in
   front of the start starts the final boss's fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  setv("bossFight", 0);
  return 0;
}

public bossfight() {
  if (getv("bossFight") == 0) {
    setv("bossFight", 1);
    trigger("VorthaneB", 1);
  }
  return 0;
}

public notbossfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
