#include "tools/writers/lobby/lobby_words.h"

namespace toolwriters {

const std::map<int, std::u16string>& lobbyWords() {
  static const std::map<int, std::u16string> words = {
      {758, u"Please wait"},
      {767, u"Memory card"},
      {1212, u"Leave the online lobby?"},
      {1234, u"Leave"},
      {1241, u"Creating your account"},
      {1264, u"This page lacks a field it needs."},
      {1286, u"E-mail address"},
      {1288, u"Account details"},
      {1292, u"Password"},
      {1294, u"Account name"},
      {1300, u"Log in"},
      {1301, u"The lobby did not accept this name and password."},
      {1306, u"Connection lost"},
      {1310, u"Please fill in every highlighted field."},
      {1311, u"A password may hold only letters, digits and _."},
      {1312, u"An account name may hold only letters, digits and _."},
      {1314, u"The two passwords differ."},
      {1341, u"The memory card could not be used. Leave the lobby?"},
      {1371, u"That account name is taken."},
      {1384, u"Your account is ready."},
      {1390, u"The e-mail address holds a character it may not hold."},
      {1391, u"The e-mail address needs a dot."},
      {1392, u"The e-mail address needs an @."},
      {1393, u"The e-mail address may not end with a dot."},
      {1395, u"The connection to the lobby was lost."},
      {1827, u"Start game"},
      {1835, u"Cancel game"},
      {1836, u"Cancel this game?"},
      {1837, u"Working"},
      {1838, u"Cancelling the game"},
      {1839, u"Looking for the host"},
      {1840, u"Game"},
      {1841, u"The game could not be reached."},
      {1842, u"The host has answered."},
      {1843, u"You are in the game."},
      {1844, u"That e-mail address is in use."},
      {1845, u"The birth date was not accepted."},
      {1846, u"The lobby cannot make accounts now."},
      {1847, u"A game named %s exists already."},
      {1848, u"Game %s is open."},
      {1849, u"The lobby holds too many games now."},
      {1850, u"The game could not be made."},
      {1851, u"%i games found."},
      {1852, u"No games found."},
      {1853, u"That game was not found."},
      {1854, u"The game was cancelled."},
      {1855, u"The game could not be cancelled."},
      {1856, u"Waiting for the host"},
      {1858, u"The host stopped answering."},
      {1859, u"Game name"},
      {1860, u"Please name the game."},
      {1861, u"The lobby did not answer in time."},
      {1862, u"Please connect a controller."},
      {1863, u"No controller"},
      {1864, u"A game needs a second player to start."},
      {1865, u"The game is not ready to start yet."},
      {1869, u"Remove player"},
      {1870, u"Remove this player from the game?"},
      {1871, u"The host removed you from the game."},
      {1872, u"There is no such player."},
  };
  return words;
}

std::u16string lobbyMonthName(int month, int column) {
  static const char16_t* const kNames[6][12] = {
      {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September", u"October",
       u"November", u"December"},
      {u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00fbt", u"septembre",
       u"octobre", u"novembre", u"d\u00e9cembre"},
      {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September", u"Oktober",
       u"November", u"Dezember"},
      {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto", u"settembre",
       u"ottobre", u"novembre", u"dicembre"},
      {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus", u"september", u"oktober",
       u"november", u"december"},
      {u"janeiro", u"fevereiro", u"mar\u00e7o", u"abril", u"maio", u"junho", u"julho", u"agosto", u"setembro",
       u"outubro", u"novembro", u"dezembro"},
  };
  static const char16_t* const kSpanish[12] = {u"enero",  u"febrero", u"marzo",      u"abril",
                                               u"mayo",   u"junio",   u"julio",      u"agosto",
                                               u"septiembre", u"octubre", u"noviembre", u"diciembre"};
  if (month < 0 || month >= 12) throw WriterError("lobby words: no such month");
  switch (column) {
    case 0:
    case 1:
      return kNames[0][month];
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return kNames[column - 1][month];
    case 7:
      return kSpanish[month];
    default:
      throw WriterError("lobby words: no such language column");
  }
}

std::vector<std::vector<std::u16string>> lobbyWordTable() {
  const auto& words = lobbyWords();
  const int rows = words.rbegin()->first;
  std::vector<std::vector<std::u16string>> table(static_cast<size_t>(rows),
                                                 std::vector<std::u16string>(kLobbyWordColumns));
  for (const auto& [row, text] : words)
    for (int c = 0; c < kLobbyWordColumns; ++c) table[static_cast<size_t>(row - 1)][static_cast<size_t>(c)] = text;
  for (int m = 0; m < 12; ++m)
    for (int c = 0; c < kLobbyWordColumns; ++c)
      table[static_cast<size_t>(kLobbyFirstMonthRow + m - 1)][static_cast<size_t>(c)] = lobbyMonthName(m, c);
  return table;
}

Bytes lobbyWordTableFile(TableEncoding encoding) { return encodeTableText(tableText(lobbyWordTable()), encoding); }

}  // namespace toolwriters
