// Stand-in for the front end's entry: it returns at once without a game (the
// call is recorded).
#include "standins/frontend_app.h"

#include <string>

#include "standins/calls.h"

int klv_main(const char* description, int* mode, int* count, char**, int*, int* myIndex, char**, int*,
             bool noInterface, const char* playerName, const char* className, int difficulty, int language) {
  standinRecord("klv_main " + std::string(description ? description : "") + " mode " +
                std::to_string(mode ? *mode : -1) + " count " + std::to_string(count ? *count : -1) + " index " +
                std::to_string(myIndex ? *myIndex : -1) + (noInterface ? " nointerface " : " interface ") +
                (playerName ? playerName : "") + " " + (className ? className : "") + " difficulty " +
                std::to_string(difficulty) + " language " + std::to_string(language));
  return 0;
}
