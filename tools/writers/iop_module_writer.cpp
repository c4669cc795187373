#include "tools/writers/iop_module_writer.h"

namespace toolwriters {

Bytes iopModuleImage(const std::string& name, uint32_t residentBytes) {
  if (name.empty() || name.size() > 31) throw WriterError("module name '" + name + "' is not 1 to 31 characters");
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw WriterError("module name '" + name + "' has a character other than a-z, 0-9 and '_'");
  }
  if (residentBytes == 0 || residentBytes > 0x200000)
    throw WriterError("module '" + name + "' must take 1 byte to 2 MB of I/O-processor memory");
  Bytes out;
  putBytes(out, "HIRX", 4);
  putU32(out, residentBytes);
  putU8(out, static_cast<uint8_t>(name.size()));
  putBytes(out, name.data(), name.size());
  return out;
}

}  // namespace toolwriters
