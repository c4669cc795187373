/* A level script for the tests of level loading: compiled with embryo_cc
   into loadlevel.amx (scripts/compile-test-scripts.sh). Each function notes
   the level-loading flag (plus 10, so that 0 is told from a variable never
   set) at the point of the load it runs in. */

native levelLoading();
native setv(const name[], value);
native postAction(const name[]);

public preStart() {
  setv("atPreStart", levelLoading() + 10);
  postAction("arrived");
  return 0;
}

public start() {
  setv("atStart", levelLoading() + 10);
  return 0;
}

public arrived() {
  setv("inPost", levelLoading() + 10);
  return 0;
}
