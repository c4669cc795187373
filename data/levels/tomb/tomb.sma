/* The tomb's level script, compiled with embryo_cc into tomb.amx
   (scripts/compile-test-scripts.sh). The mummy king sits friendly and
   harmless on its throne until a player steps into the trigger before it:
   then its fight starts (once), and when no monster is left in the tomb the
   level marks it cleared with a burst of sound. */

native getv(const name[]);
native newWorldParameter();
native setv(const name[], value);
native trigger(const name[], on);
native friendly(const name[]);
native checkMonstersLeft();
native addDeferedCall(const name[]);
native sound(const lump[], const name[]);

public start() {
  if (getv("kingFight") == 0) friendly("TombKing");
  return 0;
}

/* Called again every frame until the king and whatever it raised have all
   fallen. */
public tombWatch() {
  if (checkMonstersLeft()) {
    addDeferedCall("tombWatch");
    return 0;
  }
  setv("tombCleared", 1);
  sound("fx.lmp", "holy_burst.vag");
  return 0;
}

public preStart() {
  setv("kingFight", 0);
  return 0;
}

public kingfight() {
  if (getv("kingFight") == 0) {
    setv("kingFight", 1);
    sound("fx.lmp", "ground_rumble.vag");
    trigger("TombKing", 1);
    addDeferedCall("tombWatch");
  }
  return 0;
}

public notkingfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
