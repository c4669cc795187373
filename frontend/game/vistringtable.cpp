/*
 * Loads a table of texts and answers look-ups by row and column. Each loader first empties the
 * table, then brings the file into a byte array with a 0 after it. ProcessRawFile converts that to
 * 16-bit text, and FixupTextBuffer cuts the text into cells in place and builds the index. The
 * cells point into the one text buffer, so both are freed together, and a cell pointer from
 * GetString lasts only until the next load or Unload. Finish empties the table again when
 * converting or cutting fails.
 */
#include "frontend/game/vistringtable.h"

#include <climits>
#include <cstring>

#include "frontend/core/base/viassert.h"
#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/viutf8.h"
#include "frontend/ee_support_dll/vimemcard.h"

namespace {

const unsigned short kNullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};

unsigned short* allocText(long units) {
  // The upper bound keeps the doubling below from overflowing; a count under 1 gets null, which
  // the callers treat as failure.
  if (units < 1 || units > LONG_MAX / 2) return nullptr;
  return static_cast<unsigned short*>(VIMemAlloc(static_cast<size_t>(units) * 2));
}

}  // namespace

void VIStringTable::Unload() {
  VIMemFree(m_text);
  VIMemFree(m_cells);
  m_text = nullptr;
  m_cells = nullptr;
  m_rows = 0;
  m_columns = 0;
}

const unsigned short* VIStringTable::GetString(int row, int column) const {
  if (!m_cells || row < 1 || row > m_rows || column < 0 || column >= m_columns) return kNullText;
  // The index runs row after row: with three columns, row 2 column 1 is entry (2 - 1) * 3 + 1 = 4.
  const unsigned short* cell = m_cells[static_cast<long>(row - 1) * m_columns + column];
  return cell ? cell : kNullText;
}

int VIStringTable::ProcessRawFile(const VIArray<char>& raw) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&raw[0]);
  long size = raw.Size() - 1;  // the terminator the loader added
  // The size is tested before the bytes, so an empty or very short file is not read past its end
  // and falls through to the 8-bit branch.
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    const char* text = reinterpret_cast<const char*>(bytes + 3);
    long n = size - 3;
    if (n > INT_MAX) return -1;
    int count = UTF8_strlen(text, static_cast<int>(n));
    m_text = allocText(long(count) + 1);
    if (!m_text) return -1;
    int converted = UTF8_convertToUTF16(text, m_text, count);
    // A conversion that misses the counted length gives 1, which Finish passes on or turns into 0.
    return converted == count ? 0 : 1;
  }
  if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    bool bigEndian = bytes[0] == 0xFE;
    // The two mark bytes are not text: a file of 7 bytes gives (7 - 2) / 2 = 2 units.
    long units = (size - 2) / 2;  // a final odd byte is dropped
    m_text = allocText(units + 1);
    if (!m_text) return -1;
    const unsigned char* p = bytes + 2;
    for (long i = 0; i < units; ++i, p += 2) {
      // Bytes 00 41 in a big-endian file and 41 00 in a little-endian one both give 0x41, whatever
      // the processor's own order.
      m_text[i] = bigEndian ? static_cast<unsigned short>((p[0] << 8) | p[1])
                            : static_cast<unsigned short>(p[0] | (p[1] << 8));
    }
    m_text[units] = 0;
    return 0;
  }
  // str8to16 takes the buffer's size in bytes as an unsigned number, so twice the units must fit
  // one.
  if (size + 1 > UINT_MAX / 2) return -1;
  m_text = allocText(size + 1);
  if (!m_text) return -1;
  VIString::str8to16(m_text, static_cast<unsigned>((size + 1) * 2), reinterpret_cast<const char*>(bytes));
  return 0;
}

int VIStringTable::FixupTextBuffer() {
  // The first pass counts rows and the widest row. The text a, tab, b, line feed, c gives 2 rows
  // and 2 columns; a line feed at the very end would add a row with one empty cell.
  long n = VIString::strlen16(m_text) + 1L;
  long rows = 1, columns = 1, cells = 1;
  for (long i = 0; i < n; ++i) {
    if (m_text[i] == '\t') {
      ++cells;
    } else if (m_text[i] == '\n') {
      ++rows;
      if (cells > columns) columns = cells;
      cells = 1;
    }
  }
  // The last row has no line feed to close it, so its width is compared here.
  if (cells > columns) columns = cells;
  // Both counts are bounded by the text's length, but their product is not:
  // a text of many rows and one long row must not wrap the index's size.
  if (rows > INT_MAX || columns > INT_MAX || rows > LONG_MAX / columns ||
      rows * columns > static_cast<long>(SIZE_MAX / sizeof(unsigned short*))) {
    return -1;
  }
  m_cells = static_cast<unsigned short**>(VIMemAlloc(static_cast<size_t>(rows * columns) * sizeof(unsigned short*)));
  if (!m_cells) return -1;
  // Cells that a short row lacks stay null: in the text a, tab, b, line feed, c that is entry 3,
  // and GetString answers "(null)" for it.
  for (long i = 0; i < rows * columns; ++i) m_cells[i] = nullptr;
  m_rows = static_cast<int32_t>(rows);
  m_columns = static_cast<int32_t>(columns);
  m_cells[0] = m_text;
  // The second pass turns separators into terminators. The next cell starts one unit later, at
  // worst on the final 0, so it is an empty text and not a pointer past the buffer.
  long r = 0, k = 0;
  for (long i = 0; i < n; ++i) {
    unsigned short c = m_text[i];
    if (c == '\t') {
      m_text[i] = 0;
      ++k;
      m_cells[r * columns + k] = m_text + i + 1;
    } else if (c == '\r') {
      m_text[i] = 0;
    } else if (c == '\n') {
      m_text[i] = 0;
      ++r;
      k = 0;
      m_cells[r * columns] = m_text + i + 1;
    }
  }
  return 0;
}

int VIStringTable::LoadBytes(const char* data, long size, bool acceptCutText) {
  Unload();
  // A size below INT_MAX leaves room for the added 0; a null pointer passes only with size 0.
  if (size < 0 || size >= INT_MAX || (size > 0 && !data)) return -1;
  VIArray<char> raw;
  if (raw.Init(static_cast<int>(size) + 1) != 0) return -1;
  if (size > 0) std::memcpy(&raw[0], data, static_cast<size_t>(size));
  raw[static_cast<int>(size)] = 0;
  return Finish(raw, acceptCutText);
}

int VIStringTable::Finish(VIArray<char>& raw, bool acceptCutText) {
  int processed = ProcessRawFile(raw);
  raw.Clear();
  if (processed < 0 || FixupTextBuffer() != 0) {
    Unload();
    return -1;
  }
  return acceptCutText ? 0 : processed;
}

int VIStringTable::LoadFromMemory(const void* data, int size) {
  return LoadBytes(static_cast<const char*>(data), size, false);
}

int VIStringTable::LoadFromMemCard(const char* name) {
  Unload();
  VIArray<char> buffer;
  if (buffer.Init(kMemCardBufferBytes) != 0) return -1;
  int read = VIMemCardReadFile(name, &buffer[0], kMemCardBufferBytes);
  if (read < 0) return -1;
  // Copied into an array of the exact length, because ProcessRawFile takes the text's size from
  // the array and the card's file may be shorter than the buffer.
  return LoadBytes(&buffer[0], read, false);
}

int VIStringTable::LoadRawFile(const char* name, VIArray<char>& raw) {
  VIFile file;
  if (file.Open(name, VIFile::ModeRead) != 0) {
    VIASSERTF(false, "file open failed: %s", name);
  }
  int result = file.Seek(0, VIFile::SeekEnd);
  if (result != 0) return result;
  long size = file.Tell();
  VIASSERTF(size <= 0xFFFFFFFFL, "File.Tell() <= 0xFFFFFFFF");
  if (size >= INT_MAX || raw.Init(static_cast<int>(size) + 1) != 0) return -1;
  // Set before the read, which fills only the bytes ahead of it; an empty file is then already
  // complete.
  raw[static_cast<int>(size)] = 0;
  if (size == 0) return 0;
  if (file.Seek(0, VIFile::SeekBegin) != 0 || file.Read(&raw[0], static_cast<int>(size)) != 0) return -1;
  return 0;
}

int VIStringTable::Load(const char* name) {
  Unload();
  VIArray<char> raw;
  if (LoadRawFile(name, raw) != 0) return -1;
  return Finish(raw, true);
}
