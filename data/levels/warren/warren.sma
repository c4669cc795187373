/* The warren's level script, compiled with embryo_cc into warren.amx
   (scripts/compile-test-scripts.sh). A player stepping into the gap of the
   lord's hall starts his entrance and his fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  setv("lordFight", 0);
  return 0;
}

/* The entrance with its ring of bats, then his meter and his music. */
public lordfight() {
  if (getv("lordFight") == 0) {
    setv("lordFight", 1);
    trigger("WarrenLord", 0);
    trigger("WarrenLord", 1);
  }
  return 0;
}

public notlordfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
