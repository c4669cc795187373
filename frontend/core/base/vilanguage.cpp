/*
 * Converts between language ids and their short names or ISO codes. An id is simply an index into
 * two parallel tables, so both must list the languages in the same order.
 */
#include "frontend/core/base/vilanguage.h"

#include <cstring>

#include "frontend/core/base/viassert.h"

const char* const VILanguage::Name[VILANGUAGEID_MAX] = {"us", "uk", "fr", "de",
                                                        "it", "nl", "pt", "sp"};
const char* const VILanguage::IsoCode[VILANGUAGEID_MAX] = {"en", "en", "fr", "de",
                                                           "it", "nl", "pt", "sp"};
VILanguageID VILanguage::Default = 0;

const char* VILanguage::GetName(VILanguageID LanguageId) {
  VIASSERT(0 <= LanguageId && LanguageId < VILANGUAGEID_MAX);
  return Name[LanguageId];
}

const char* VILanguage::GetIsoCode(VILanguageID LanguageId) {
  VIASSERT(0 <= LanguageId && LanguageId < VILANGUAGEID_MAX);
  return IsoCode[LanguageId];
}

// A linear scan of the short names only: "uk" gives 1, while "UK", the ISO code "en" and null give
// -1.
VILanguageID VILanguage::GetID(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < VILANGUAGEID_MAX; ++i) {
    if (std::strcmp(Name[i], name) == 0) return i;
  }
  return -1;
}
