/* The vault's level script, compiled with embryo_cc into vault.amx
   (scripts/compile-test-scripts.sh). The switch opens the rolling door and
   the plate the secret door. */

native trigger(const name[], on);
native newWorldParameter();

public rollOpen() {
  trigger("VaultRoll", 1);
  return 0;
}

public secretOpen() {
  trigger("VaultSecret", 1);
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}

/* Nothing happens when the plate or the switch lets go. */
public notrollOpen() {
  return 0;
}

public notsecretOpen() {
  return 0;
}
