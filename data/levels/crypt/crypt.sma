/* The crypt' level script, compiled with embryo_cc into crypt.amx
   (scripts/compile-test-scripts.sh). */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native hideMonster(const name[]);
native showMonster(const name[]);
native countLiveObjects(const name[]);
native addDeferedCall(const name[]);
native sound(const lump[], const name[]);
native newWorldParameter();

public preStart() {
  return 0;
}

/* The warden waits out of sight while the mummies' shaman stands. */
public start() {
  if (getv("cryptWarden") == 0) {
    hideMonster("CryptWarden");
    addDeferedCall("shamanWatch");
  }
  return 0;
}

/* Called again every frame until the shaman has fallen: then the warden
   steps out of hiding, growling. */
public shamanWatch() {
  if (countLiveObjects("CryptShaman") > 0) {
    addDeferedCall("shamanWatch");
    return 0;
  }
  setv("cryptWarden", 1);
  showMonster("CryptWarden");
  sound("fx.lmp", "ghoul_growl.vag");
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
