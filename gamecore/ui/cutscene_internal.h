// What the cut-scene player's files share: the scene being played, its
// checked layout, the actors' run-time side table and the line steps.
#pragma once

#include <vector>

#include "gamecore/ui/cutscene.h"

namespace cutscene {
// The run-time side of an actor record: the object that plays it and its tag
// list; whether the scene created it.
struct ActorRun {
  GameObject* object = nullptr;
  char** tags = nullptr;
  bool created = false;
};
extern uint8_t* cutCurrentScene;
extern int sceneSize;
extern CutLayout layout;
extern CutView view;
extern std::vector<ActorRun> actors;
extern int actionsAt;
extern bool cutPlayMode;
extern int cutMsgHandler;
extern char cutSceneName[80];
// Action i of the (grown) list.
CutAction action(int i);
}  // namespace cutscene

// Lines and subtitles.
void cutLinesPrepare();
void cutLinesLoadAhead();
void cutNextLine();
void cutLipSync();
void cutDrawSubtitles();
// Frees the line-animation buffers (after a pending read); `stop` also
// forgets the speaker and its wide activation.
void cutLinesEnd(bool stop);
// Forgets the buffers without freeing them (start-up lays the heap out anew).
void cutLinesForget();
