// Doubles of the lobby screens for the lobby's logic: pages with named
// values, labels and lists, the shared dialog, the application, and a window
// whose page stack builds an empty page per page file. Texts of the string
// table come from the project's own lobby word table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/game/vilobbywindow.h"
#include "frontend/game/vistringtable.h"
#include "tools/writers/lobby/lobby_words.h"

// A 16-bit text as 8-bit (each unit's low byte).
inline std::string narrow(const unsigned short* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text & 0xFF));
  return out;
}

// A row of the word table as the doubles show it (English).
inline std::string word(int row) {
  const auto& words = toolwriters::lobbyWords();
  auto w = words.find(row);
  std::string out;
  if (w != words.end())
    for (char16_t c : w->second) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

class FakeList : public VILobbyList {
 public:
  void AddOption(const char* text) override {
    options.emplace_back(text);
    if (options.size() == 1) selected = 0;
  }
  void SetValue(int n) override { selected = n; }
  void Clear() override {
    options.clear();
    selected = -1;
  }
  int GetSelectedIndex() const override { return selected; }

  std::vector<std::string> options;
  int selected = -1;
};

class FakePage : public VILobbyPage {
 public:
  explicit FakePage(std::string name_) : name(std::move(name_)) {}
  const char* GetName() const override { return name.c_str(); }
  const char* GetStringValue(const char* field) override {
    auto v = values.find(field);
    return v == values.end() ? nullptr : v->second.c_str();
  }
  void SetStringValue(const char* field, const char* text) override { values[field] = text ? text : ""; }
  void SetStringValue(const char* field, const unsigned short* text) override { values[field] = narrow(text); }
  void SetLabelTextColor(const char* label, const VIColor32F& colour) override { labels[label] = colour; }
  VILobbyList* GetComboBox(const char* field) override {
    auto l = lists.find(field);
    return l == lists.end() ? nullptr : &l->second;
  }
  // The value a field shows, "" when none was set.
  std::string value(const std::string& field) const {
    auto v = values.find(field);
    return v == values.end() ? std::string() : v->second;
  }

  std::string name;
  // Hashed: the host's rows are written every frame, and the lean fuzz
  // target's time went to comparing field names.
  std::unordered_map<std::string, std::string> values;
  std::map<std::string, VIColor32F> labels;
  std::map<std::string, FakeList> lists;
};

class FakeDialog : public VILobbyDialog {
 public:
  void Show(const unsigned short* t, const char* a) override {
    open = true;
    title = narrow(t);
    action = a ? a : "";
    log.push_back("show " + title + (a ? " -> " + action : ""));
  }
  void SetText(const unsigned short* t, bool b) override {
    text = narrow(t);
    busy = b;
    log.push_back("text " + text + (b ? " ..." : ""));
  }
  void Lock() override {
    locked = true;
    log.push_back("lock");
  }
  void UnLock() override {
    locked = false;
    log.push_back("unlock");
  }
  void Hide() override {
    open = false;
    log.push_back("hide");
  }

  bool open = false, locked = false, busy = false;
  std::string title, text, action;
  std::vector<std::string> log;
};

class FakeApp : public VILobbyApp {
 public:
  void End() override { ++ends; }
  void DoEula() override { ++eulas; }
  void ReceiveEula(int result, const unsigned short* text, int length) override {
    eulaResult = result;
    eulaUnits.assign(text, text + length);
    eulaLength = length;
  }
  void EulaComplete(unsigned char accepted) override { eulaCompletions.push_back(accepted); }
  int GetMode() const override { return mode; }
  const char* GetDescription() const override { return description.c_str(); }
  const char* GetPlayerName() const override { return playerName.c_str(); }
  const char* GetClassName() const override { return className.c_str(); }
  int GetLevel() const override { return level; }

  int mode = 1;
  std::string description = "Coop";
  std::string playerName = "Hero", className = "Warrior";
  int level = 7;
  int ends = 0, eulas = 0;
  int eulaResult = -99, eulaLength = -1;
  std::vector<unsigned short> eulaUnits;
  std::vector<int> eulaCompletions;
};

class FakeWindow : public VILobbyWindow {
 public:
  FakeWindow() {
    const toolwriters::Bytes table = toolwriters::lobbyWordTableFile();
    words.LoadFromMemory(table.data(), static_cast<int>(table.size()));
  }
  VILobbyPage* GetCurrentPage() override { return pages.empty() ? nullptr : pages.back().get(); }
  VILobbyDialog* GetDialog() override { return hasDialog ? &dialog : nullptr; }
  VILobbyApp* GetLobbyApp() override { return hasApp ? &app : nullptr; }
  // The game-list page comes with its "GameName" list, as its file has.
  void AddPage(const char* file) override {
    if (!file) return;
    push(file);
    added.emplace_back(file);
  }
  void GoBack() override {
    if (pages.size() >= 2) pages.pop_back();
  }
  void ForceDisconnect() override { ++forcedDisconnects; }
  void Finish() override {
    ++finishes;
    returnCode = 1;
  }
  void SetReturnCode(int code) override { returnCode = code; }
  const unsigned short* GetWord(int row) override { return words.GetString(row, column); }

  FakePage& page() { return *pages.back(); }
  FakePage& push(const std::string& name) {
    pages.push_back(std::make_unique<FakePage>(name));
    if (name.find("FindGame") != std::string::npos) pages.back()->lists["GameName"];
    return *pages.back();
  }

  VIStringTable words;
  int column = 0;
  std::vector<std::unique_ptr<FakePage>> pages;
  std::vector<std::string> added;
  FakeDialog dialog;
  FakeApp app;
  bool hasDialog = true, hasApp = true;
  int forcedDisconnects = 0, finishes = 0, returnCode = 0;
};
