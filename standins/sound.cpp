// Stand-in for the sound manager until it is built: no samples are in sound
// memory, so all of it is free.
int soundGetFreeRam() { return 2 * 1024 * 1024; }
