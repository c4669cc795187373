/* The arena's level script, compiled with embryo_cc into arena.amx
   (scripts/compile-test-scripts.sh). */

native getv(const name[]);
native newWorldParameter();
native setv(const name[], value);
native trigger(const name[], on);
native countLiveObjects(const name[]);
native addDeferedCall(const name[]);
native sound(const lump[], const name[]);

public preStart() {
  setv("knightFight", 0);
  return 0;
}

/* A player at the start starts the undead knight's fight once. */
public knightfight() {
  if (getv("knightFight") == 0) {
    setv("knightFight", 1);
    trigger("ArenaKnight", 1);
    addDeferedCall("knightWatch");
  }
  return 0;
}

/* Called again every frame of the fight until the knight has fallen: then
   the arena is won, with a burst of sound. */
public knightWatch() {
  if (countLiveObjects("ArenaKnight") > 0) {
    addDeferedCall("knightWatch");
    return 0;
  }
  setv("arenaWon", 1);
  sound("fx.lmp", "holy_burst.vag");
  return 0;
}

public notknightfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
