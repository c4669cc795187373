/* The lakeside's level script, compiled with embryo_cc into lakeside.amx
   (scripts/compile-test-scripts.sh). A player stepping onto the spider
   queen's or the ant queen's ground starts her fight once. */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);
native newWorldParameter();

public preStart() {
  setv("queenFight", 0);
  setv("antQueenFight", 0);
  return 0;
}

public queenfight() {
  if (getv("queenFight") == 0) {
    setv("queenFight", 1);
    trigger("Skarreth", 1);
  }
  return 0;
}

public notqueenfight() {
  return 0;
}

public antqueenfight() {
  if (getv("antQueenFight") == 0) {
    setv("antQueenFight", 1);
    trigger("Myrmessa", 1);
  }
  return 0;
}

public notantqueenfight() {
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}
