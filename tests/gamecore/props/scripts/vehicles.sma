/* A level script for the tests of the vehicle natives: compiled with
   embryo_cc into vehicles.amx (scripts/compile-test-scripts.sh); the test
   reads the image. "cart" is a tractor, "miller" an NPC and "crate" a plain
   object. */

native putNPCInVehicle(const vehicle[], const npc[]);
native putPlayersInVehicle(const vehicle[]);
native entityRideVehicle(const entity[], const vehicle[], x, y, z, yaw);
native controlVehicle(const vehicle[], throttle, steer);
native holdVehicle(const vehicle[], hold);
native getVPosition(const vehicle[]);
native getPlayerVPosition();
native getPlayerVDir();

public seatMiller() {
  putNPCInVehicle("cart", "miller");
  return 0;
}

public boardEveryone() {
  putPlayersInVehicle("cart");
  return 0;
}

public rideCrate(yaw) {
  entityRideVehicle("crate", "cart", 0, 100, 20, yaw);
  return 0;
}

public steer(gas, direction) {
  controlVehicle("cart", gas, direction);
  return 0;
}

public hold(on) {
  holdVehicle("cart", on);
  return 0;
}

public cartProgress() {
  return getVPosition("cart");
}

public playersProgress() {
  return getPlayerVPosition();
}

public playersDirection() {
  return getPlayerVDir();
}

/* Every vehicle native pointed at names that are no vehicle. */
public wrongNames() {
  putNPCInVehicle("miller", "miller");
  putNPCInVehicle("cart", "crate");
  putPlayersInVehicle("crate");
  entityRideVehicle("crate", "miller", 0, 0, 0, 0);
  controlVehicle("miller", 1, 1);
  holdVehicle("crate", 1);
  return getVPosition("miller") + getVPosition("nobody");
}
