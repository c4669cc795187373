// Bytes from the host system's cryptographic random source, for secrets that
// must not be guessable (a session key). Never for anything that has to
// replay or agree between consoles: those draw from seeded generators.
#pragma once

#include <cstddef>

// Fills `size` bytes. False when no secure source answers; the bytes are then
// not to be used (nothing falls back to a clock or a seeded generator).
bool hostSecureRandom(void* out, std::size_t size);

// Tests replace the source to script its bytes or its failure; nullptr puts
// the system's source back.
using HostEntropySource = bool (*)(void* out, std::size_t size);
void hostSetEntropySource(HostEntropySource source);
