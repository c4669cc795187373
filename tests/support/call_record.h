// A record tests keep of what the game asked for while they ran, in order:
// the voice events ("playerPlaySound <player> <event>", noted by the shared
// test main) and whatever a test's own script natives or sprites note.
#pragma once

#include <string>
#include <vector>

void recordCall(const std::string& call);
const std::vector<std::string>& recordedCalls();
void clearRecordedCalls();
// How many recorded calls are exactly this text.
int recordedCount(const std::string& call);
// Whether the calls were recorded in this order (others may lie between).
bool recordedInOrder(const std::vector<std::string>& calls);
