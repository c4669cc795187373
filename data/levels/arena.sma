/* The arena' level script, compiled with embryo_cc into arena.amx
   (scripts/compile-test-scripts.sh). */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);

public preStart() {
  setv("knightFight", 0);
  return 0;
}

/* A player at the start starts the undead knight's fight once. */
public knightfight() {
  if (getv("knightFight") == 0) {
    setv("knightFight", 1);
    trigger("ArenaKnight", 1);
  }
  return 0;
}

public notknightfight() {
  return 0;
}
