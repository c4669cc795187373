// VIStringTable: the texts the front end's windows show, by row and column.
//
// A table is a tab-separated text file: a line feed ends a row, a tab ends a
// cell, a carriage return is dropped. Rows are numbered from 1, columns from
// 0. The file's first bytes name its encoding: EF BB BF UTF-8, FF FE UCS-2
// little-endian, FE FF UCS-2 big-endian, anything else 8-bit text through
// the engine's code page. The whole text is converted to 16-bit characters
// once and cut into cells in place.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"

class VIStringTable {
 public:
  // The buffer LoadFromMemCard reads the card's file into.
  static constexpr int kMemCardBufferBytes = 131072;

  VIStringTable() = default;
  ~VIStringTable() { Unload(); }
  VIStringTable(const VIStringTable&) = delete;
  VIStringTable& operator=(const VIStringTable&) = delete;

  // A file on the disc. A file that cannot be opened stops the front end
  // (its tables ship on the disc). 0 or -1; a text cut short by a 0 byte is
  // kept up to it.
  int Load(const char* name);
  // A copy of `size` bytes. 0; 1 when the text held a 0 byte, at which its
  // conversion stopped (the table holds the text before it); -1 on failure.
  int LoadFromMemory(const void* data, int size);
  // A file of the product's folder on the memory card, read into a buffer of
  // kMemCardBufferBytes. -1 when the card cannot be read; else as
  // LoadFromMemory.
  int LoadFromMemCard(const char* name);
  void Unload();

  // The cell's text, or the text "(null)" for a cell the table lacks.
  const unsigned short* GetString(int row, int column) const;

  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }

 private:
  // Reads the whole disc file, and one 0 after it.
  int LoadRawFile(const char* name, VIArray<char>& raw);
  // raw holds the file's bytes and one 0 after them.
  int ProcessRawFile(const VIArray<char>& raw);
  int FixupTextBuffer();
  // Converts, cuts and keeps the bytes; on failure the table is left empty.
  int LoadBytes(const char* data, long size, bool acceptCutText);
  int Finish(VIArray<char>& raw, bool acceptCutText);

  int32_t m_rows = 0;
  int32_t m_columns = 0;
  unsigned short* m_text = nullptr;
  unsigned short** m_cells = nullptr;
};
