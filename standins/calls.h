// The record the stand-ins keep of the calls made to them, in order, so that a
// caller's sequence can be checked before the real subsystems exist.
#pragma once

#include <string>
#include <vector>

// Appends a call ("gameInit", "frontEndInit 0", ...).
void standinRecord(const std::string& call);
const std::vector<std::string>& standinCalls();
void standinClearCalls();
// How many recorded calls are exactly this text.
int standinCount(const std::string& call);
// Whether the calls were recorded in this order (others may lie between).
bool standinCallsInOrder(const std::vector<std::string>& calls);
