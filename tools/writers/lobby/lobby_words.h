// The lobby screens' rows of the user interface's string table, in this
// project's own wording: dialog titles and texts, errors of the lobby
// service, and the months' names (rows 1408 to 1419) that the account form's
// month list shows. Columns are the front end's languages in their order
// (us, uk, fr, de, it, nl, pt, sp); every text but the months' names is
// English in each column. A row holding "%s" or "%i" takes one value.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/lobby/stringtable_writer.h"

namespace toolwriters {

constexpr int kLobbyWordColumns = 8;
constexpr int kLobbyFirstMonthRow = 1408;

// Every row the lobby's logic, its window and its peer exchange show, by
// number, in English.
const std::map<int, std::u16string>& lobbyWords();

// The name of month 0 to 11 in a language column.
std::u16string lobbyMonthName(int month, int column);

// The table: rows 1 to the highest row number, empty cells where no row is
// written.
std::vector<std::vector<std::u16string>> lobbyWordTable();

// The table's file.
Bytes lobbyWordTableFile(TableEncoding encoding = TableEncoding::Utf8);

}  // namespace toolwriters
