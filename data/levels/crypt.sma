/* The crypt' level script, compiled with embryo_cc into crypt.amx
   (scripts/compile-test-scripts.sh). */

native getv(const name[]);
native setv(const name[], value);
native trigger(const name[], on);

public preStart() {
  return 0;
}
