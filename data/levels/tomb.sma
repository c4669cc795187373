/* The tomb's level script, compiled with embryo_cc into tomb.amx
   (scripts/compile-test-scripts.sh). A player stepping into the trigger
   before the throne starts the mummy king's fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);

public preStart() {
  setv("kingFight", 0);
  return 0;
}

public kingfight() {
  if (getv("kingFight") == 0) {
    setv("kingFight", 1);
    trigger("TombKing", 1);
  }
  return 0;
}

public notkingfight() {
  return 0;
}
