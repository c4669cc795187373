/* The pit's level script, compiled with embryo_cc into pit.amx
   (scripts/compile-test-scripts.sh). A player stepping before a yard starts
   its champion's fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  setv("beastFight", 0);
  setv("demonFight", 0);
  return 0;
}

public beastfight() {
  if (getv("beastFight") == 0) {
    setv("beastFight", 1);
    trigger("PitBeast", 1);
  }
  return 0;
}

public notbeastfight() {
  return 0;
}

public demonfight() {
  if (getv("demonFight") == 0) {
    setv("demonFight", 1);
    trigger("PitDemon", 1);
  }
  return 0;
}

public notdemonfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
