// The front end's language identifiers, their short names and ISO codes, and
// the default language that texts, windows and lobby screens show.
#pragma once

typedef int VILanguageID;

constexpr int VILANGUAGEID_MAX = 8;

class VILanguage {
 public:
  static const char* const Name[VILANGUAGEID_MAX];
  static const char* const IsoCode[VILANGUAGEID_MAX];
  static VILanguageID Default;

  // The table entries; an id outside the table is an assertion failure.
  static const char* GetName(VILanguageID id);
  static const char* GetIsoCode(VILanguageID id);
  // The id whose short name equals name exactly, or -1.
  static VILanguageID GetID(const char* name);
  static VILanguageID GetDefault() { return Default; }
  static void SetDefault(VILanguageID id) { Default = id; }
};
