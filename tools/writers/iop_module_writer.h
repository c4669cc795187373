// The host's I/O-processor module images (the format is described in
// platform/iop.h): what the sample disc's module folder holds in place of the
// console's drivers, and what tests load.
#pragma once

#include <cstdint>
#include <string>

#include "tools/writers/bytes.h"

namespace toolwriters {

// "HIRX", the resident bytes, the name's length and the name. Throws
// WriterError for a name of other than 1 to 31 lower-case letters, digits and
// '_', or a resident size outside 1 byte to 2 MB.
Bytes iopModuleImage(const std::string& name, uint32_t residentBytes);

}  // namespace toolwriters
