// The front end's string tables: tab-separated rows of texts in UTF-8,
// UCS-2 either way round (by their byte-order marks) or 8-bit text.
//
// Input: the table file. It is loaded from memory and every cell (and some
// outside the table) is read to its end.
#include <vector>

#include "frontend/game/vistringtable.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/lobby/stringtable_writer.h"

FUZZ_TARGET(stringtable) {
  fuzzMustNotStop([&] {
    VIStringTable table;
    if (table.LoadFromMemory(data, static_cast<int>(size)) < 0) return;
    unsigned sum = 0;
    for (int row = -1; row <= table.Rows() + 1 && row < 300; ++row) {
      for (int column = -1; column <= table.Columns() + 1 && column < 40; ++column) {
        for (const unsigned short* s = table.GetString(row, column); s && *s; ++s) sum += *s;
      }
    }
    (void)sum;
  });
  return 0;
}

FUZZ_SEEDS(stringtable) {
  using namespace toolwriters;
  const std::u16string text = tableText({{u"id", u"English", u"Français"}, {u"1", u"Start", u"Démarrer"},
                                         {u"2", u"", u"Quitter\u2026"}});
  const std::u16string plain = tableText({{u"a", u"b"}, {u"c"}}, u"\n", false);
  return {{"utf8.txt", encodeTableText(text, TableEncoding::Utf8)},
          {"ucs2le.txt", encodeTableText(text, TableEncoding::Ucs2Le)},
          {"ucs2be.txt", encodeTableText(text, TableEncoding::Ucs2Be)},
          {"8bit.txt", encodeTableText(plain, TableEncoding::Bytes8)}};
}
