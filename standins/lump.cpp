// Stand-in for the lump layer until it is built: no lumps are loaded.

// Prints nothing (there are no lumps) and reports no bytes.
int lumpMemoryReport() { return 0; }
