/* A level script for the script host's tests: compiled with embryo_cc into
   level.amx (scripts/compile-test-scripts.sh); the tests read the image. */

native getv(const name[]);
native setv(const name[], value);
native addv(const name[], delta);
native addDeferedCall(const name[]);
native callScript(const name[]);
native postAction(const name[]);
native newWorld(const name[]);
native getScaledTime(t);
native unknownNative();

fact(n) {
  if (n <= 1) return 1;
  return n * fact(n - 1);
}

public preStart() {
  addDeferedCall("start");
  postAction(!"arrived");
  return -7 / 2;
}

public start() {
  new total = 0;
  for (new i = 0; i < 10; i++) total += i;
  setv("total", total);
  switch (getv("mode")) {
    case 1: setv("picked", 10);
    case 2, 3: setv("picked", 20);
    default: setv("picked", -1);
  }
  new buf[8];
  buf[7] = fact(5);
  return buf[7] + total / 4 - (-7 % 2);
}

public arrived() {
  addv("arrivals", 1);
  return callScript("helper") + getScaledTime(60);
}

public helper() {
  new name[] = !"Visited";
  return addv(name, 100);
}

public leave() {
  newWorld("town_2");
  return 0;
}

public broken() {
  unknownNative();
  return 1;
}

public outOfBounds(index) {
  new small[4];
  return small[index];
}
