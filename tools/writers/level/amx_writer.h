// Builds level-script images for the abstract machine (file version 7) from
// instructions written one by one: what tests need of a script, including
// what no compiler emits (bad jumps, bad opcodes, unresolved natives).
//
// Code address 0 holds "HALT 0", where a public function returns to. Labels
// stand for code addresses and are resolved when the image is built; natives
// are named where they are called and numbered by the sorted native table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/amx.h"
#include "tools/writers/bytes.h"

namespace toolwriters {

class AmxWriter {
 public:
  AmxWriter();

  // A new label, bound later with bind().
  int label();
  // Binds the label to the next instruction's address.
  AmxWriter& bind(int label);
  // The code address of the next instruction.
  cell here() const { return static_cast<cell>(code_.size() * 4); }

  // An instruction with literal operands.
  AmxWriter& op(AmxOp o, std::initializer_list<cell> operands = {});
  // An instruction whose one operand is a label's code address (JUMP, CALL,
  // the conditional jumps, SWITCH); JREL gets the offset from its end.
  AmxWriter& jump(AmxOp o, int label);
  // SYSREQ_C of the named native.
  AmxWriter& native(const std::string& name);
  // Calls a native with constant arguments: pushes them last first, the
  // byte count, SYSREQ_C, and drops the block again; the result is in PRI.
  AmxWriter& callNative(const std::string& name, std::initializer_list<cell> args);
  // A CASETBL: the default label and {value, label} pairs.
  AmxWriter& caseTable(int defaultLabel, std::vector<std::pair<cell, int>> cases);
  // Starts a public function at the next instruction (PROC follows from the caller).
  AmxWriter& publicFunction(const std::string& name);
  // Declares a native the code does not call (it is still listed).
  AmxWriter& declareNative(const std::string& name);
  // The entry of AMX_EXEC_MAIN.
  AmxWriter& mainAt(int label);

  // Global data; each returns the data address of its first cell.
  cell data(const std::vector<cell>& cells);
  cell string(const std::string& s, bool packed);

  // Cells of heap and stack above the data (default 256).
  AmxWriter& stackCells(int cells) {
    stackCells_ = cells;
    return *this;
  }

  // The image; throws WriterError for an unbound label or a duplicate name.
  Bytes build() const;

 private:
  struct Fixup {
    size_t at;  // code cell index of the operand
    int label;
    bool relative;
  };
  std::vector<cell> code_;
  std::vector<cell> data_;
  std::vector<cell> labels_;  // -1 while unbound
  std::vector<Fixup> fixups_;
  std::vector<std::pair<size_t, int>> labelData_;  // code cells that take a label's address
  std::vector<std::pair<std::string, cell>> publics_;
  std::vector<std::string> natives_;
  std::vector<std::pair<size_t, std::string>> nativeCalls_;
  int mainLabel_ = -1;
  int stackCells_ = 256;
};

}  // namespace toolwriters
