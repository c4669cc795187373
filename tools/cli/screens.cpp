// screens DISC_FOLDER WINDOW OUT_FOLDER [options]: draws a window of the
// front end's toolkit from a disc folder on the virtual clock, plays a
// script of controller and keyboard steps to it, and writes the frames the
// script marks ("png NAME") into OUT_FOLDER as PNGs. Without a script it
// runs 30 frames and writes WINDOW.png. The UI sounds the frames played are
// listed on standard output ("frame N: sound ID").
//
// Windows: message (the prompt box), legal (the legal notice), presents
// (the title card), language (the language chooser), terms (the terms
// window), reader (the message reader), scroll (a scrolling line),
// keyboard (the on-screen keyboard, titled, holding the text when one is
// given), login (the account login form), splash (the online title menu
// with its connect screen), options (the options screen), mcerr (the
// memory-card prompt), page (an XML page file of the disc, --page, with the
// on-screen keyboard its text fields open; the pages it added and the
// actions its widgets reported are listed on standard output).
//
// The online screens run over a memory card in a temporary folder and the
// network service's interactive start: one Ethernet configuration on the
// card, the interface down, up about a second after it is brought up.
//
// Options:
//   --script FILE     the steps (tools/writers/frontend/fe_stage.h)
//   --text FILE       the text of the message, terms, reader or scroll line
//                     (UTF-8; a sample text of our own otherwise)
//   --title TEXT      the message box's or the keyboard's title
//   --prompt N        the message box's buttons: 0 one, 1 OK and cancel,
//                     2 yes and no (1 unless given)
//   --language N      the word list's language (VILanguage id, 0 us)
//   --page PATH       the page file, by its path on the disc
//                     ("data/ui/login.xml")
//   --card STATE      the memory card: ready (the default), none,
//                     unformatted
//   --netcnf FILE     the card's network configurations as a settings text
//                     (platform/net/netcnf.h) in place of the interactive one
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vistring.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viuitextscroll.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwndedit.h"
#include "frontend/ui/viwndeula.h"
#include "frontend/ui/viwndlanguage.h"
#include "frontend/ui/viwndlegal.h"
#include "frontend/ui/viwndmessage.h"
#include "frontend/ui/viwndmcerr.h"
#include "frontend/ui/viwndoptions.h"
#include "frontend/ui/viwndreadmessage.h"
#include "frontend/ui/viwndsplash.h"
#include "frontend/ui/viwndvelmoralogin.h"
#include "platform/storage/memcard.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "tools/writers/bytes.h"
#include "tools/writers/frontend/fe_page_window.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tools/writers/level/uni_writer.h"

namespace {

const char kSampleText[] =
    "Welcome to the online lobby. Here you can meet other players, form a party of up to four and set out "
    "together.\n\nPlease be kind to one another: the lobby is shared by everyone who plays. Names and messages "
    "that insult or threaten others are removed, and their senders may lose their accounts.\n\nYour character "
    "and its belongings stay on your memory card; only your account name and the games you open are kept by "
    "the lobby.\n\nPress down to read on, and cross when you are done.";

// A window showing one scrolling line in a small frame.
class ScrollWindow : public VIWnd {
 public:
  explicit ScrollWindow(const std::vector<unsigned short>& text) : mText(text) {}
  void OnDrawSelf() override {
    if (!mScroll.Initialised()) {
      mScroll.Init(UI(), VIVect2I(320, 256), 240, 0, VISCROLL_BACK_AND_FORTH);
      mScroll.Open(true);
    }
    UI()->Begin2D();
    mScroll.Draw();
    mScroll.TextScroll(mText.data(), VIUICOLOR_BLACK, 0);
    UI()->End2D();
  }

 private:
  std::vector<unsigned short> mText;
  VIUITextScroll mScroll;
};

int usage() {
  std::fprintf(stderr,
               "usage: screens DISC_FOLDER WINDOW OUT_FOLDER [--script FILE] [--text FILE] [--title TEXT]\n"
               "               [--prompt N] [--language N] [--card ready|none|unformatted] [--netcnf FILE]\n"
               "               [--page PATH]\n"
               "windows: message legal presents language terms reader scroll keyboard login splash options mcerr\n"
               "         page\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string disc = argv[1], window = argv[2], out = argv[3];
  std::string script, textFile, title = "Notice", card = "ready", netcnf, pageFile;
  int prompt = 1, language = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (opt == "--script") {
      script = value;
    } else if (opt == "--text") {
      textFile = value;
    } else if (opt == "--title") {
      title = value;
    } else if (opt == "--prompt") {
      prompt = std::atoi(value);
    } else if (opt == "--page") {
      pageFile = value;
    } else if (opt == "--language") {
      language = std::atoi(value);
    } else if (opt == "--card") {
      card = value;
      if (card != "ready" && card != "none" && card != "unformatted") return usage();
    } else if (opt == "--netcnf") {
      netcnf = value;
    } else {
      return usage();
    }
  }
  std::string steps = "frames 30\npng " + window + ".png\n";
  std::u16string text;
  try {
    if (!script.empty()) {
      const toolwriters::Bytes b = toolwriters::readHostFile(script);
      steps.assign(b.begin(), b.end());
    }
    if (!textFile.empty()) {
      const toolwriters::Bytes b = toolwriters::readHostFile(textFile);
      text = toolwriters::utf8ToUtf16(std::string(b.begin(), b.end()));
    } else {
      text = toolwriters::utf8ToUtf16(kSampleText);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screens: %s\n", e.what());
    return 1;
  }
  std::vector<unsigned short> wide(text.begin(), text.end());
  wide.push_back(0);
  // The keyboard starts empty unless a text is given.
  const bool ownText = !textFile.empty();

  hostNetCtlInteractiveDefaults();
  if (!netcnf.empty()) {
    std::vector<HostNetConfig> configs;
    const toolwriters::Bytes b = toolwriters::readHostFile(netcnf);
    std::string why;
    if (!hostNetCnfParse(reinterpret_cast<const char*>(b.data()), b.size(), &configs, &why)) {
      std::fprintf(stderr, "screens: %s: %s\n", netcnf.c_str(), why.c_str());
      return 1;
    }
    hostNetCnfSetStored("mc0:", configs);
  }
  const std::string cardFolder = std::filesystem::temp_directory_path() / ("screens-card-" + std::to_string(getpid()));
  if (card != "none")
    hostMcInsert(0, 0, cardFolder, card == "ready" ? HostMcCondition::Ready : HostMcCondition::Unformatted);

  toolwriters::FrontEndStage stage;
  toolwriters::StageOptions options;
  options.discFolder = disc;
  options.language = language;
  std::string error;
  if (!stage.start(options, &error)) {
    std::fprintf(stderr, "screens: %s\n", error.c_str());
    return 1;
  }
  // The screen's windows live in the front end's storage, as the
  // application's do.
  bool known = true;
  VIWnd* root = nullptr;
  toolwriters::PageStackWindow* pageWindow = nullptr;
  stage.run([&] {
    root = new VIWnd;
    VIWnd* focus = nullptr;
    if (window == "message") {
      auto* box = new VIWndMessage;
      box->Init();
      root->AddChild(box);
      box->Setup(title.c_str(), wide.data(), static_cast<VIMESSAGEPROMPT>(prompt), VIVect2I(320, 256), 400);
      box->SetVisible(true);
      focus = box;
    } else if (window == "legal") {
      auto* legal = new VIWndLegal;
      root->AddChild(legal);
      focus = legal;
    } else if (window == "presents") {
      auto* card = new VIWndPresents;
      root->AddChild(card);
      focus = card;
    } else if (window == "language") {
      auto* chooser = new VIWndLanguage;
      chooser->Init();
      root->AddChild(chooser);
      focus = chooser;
    } else if (window == "terms") {
      auto* terms = new VIWndEula;
      terms->Init();
      terms->SetText(wide.data(), static_cast<int>(wide.size()) - 1);
      root->AddChild(terms);
      focus = terms;
    } else if (window == "reader") {
      auto* reader = new VIWndReadMessage;
      reader->Init();
      reader->SetMessage(wide.data());
      root->AddChild(reader);
      focus = reader;
    } else if (window == "splash") {
      auto* menu = new VIWndSplash;
      menu->Init(&stage.scene());
      root->AddChild(menu);
      focus = menu;
    } else if (window == "options") {
      auto* options = new VIWndOptions;
      options->Init(&stage.scene());
      root->AddChild(options);
      focus = options;
    } else if (window == "mcerr") {
      // The prompt needs an owner; the root hands it on.
      class PromptOwner : public VIWnd {
       public:
        void OnMessage(VIWnd* from, int message, intptr_t, intptr_t) override {
          McErrOwnerMessage(this, from, message, leaving);
        }
        void OnDrawSelf() override { McErrDetach(this, leaving); }
        VIWnd* leaving = nullptr;
      };
      auto* owner = new PromptOwner;
      root->AddChild(owner);
      stage.windows().SetRoot(root);
      McErr(owner, VIVect2I(320, 270), 4);
      focus = nullptr;
    } else if (window == "keyboard") {
      auto* keyboard = new VIWndEdit;
      keyboard->InitMe();
      root->AddChild(keyboard);
      keyboard->SetMaxTextLen(128);
      keyboard->SetDisplayRows(2);
      keyboard->SetCenter(VIVect2I(320, 256));
      keyboard->SetMode(0);
      if (ownText) keyboard->SetText(wide.data());
      // Gaining the focus clears the title: it is set once the keyboard has it.
      stage.windows().SetRoot(root);
      root->SetFocus(keyboard, true);
      keyboard->SetTitle(title.c_str());
      return;
    } else if (window == "login") {
      auto* login = new VIWndVelmoraLogin;
      login->Init();
      root->AddChild(login);
      focus = login;
    } else if (window == "page") {
      auto* pages = new toolwriters::PageStackWindow;
      root->AddChild(pages);
      pages->Start();
      pages->AddPage(pageFile.c_str());
      if (!pages->top()) {
        std::fprintf(stderr, "screens: no page was built from %s\n", pageFile.c_str());
        known = false;
        return;
      }
      pageWindow = pages;
      focus = pages;
    } else if (window == "scroll") {
      auto* line = new ScrollWindow(wide);
      root->AddChild(line);
      focus = line;
    } else {
      known = false;
      return;
    }
    stage.windows().SetRoot(root);
    if (focus) root->SetFocus(focus, true);
  });
  if (!known) {
    stage.run([&] { delete root; });
    stage.stop();
    return usage();
  }
  std::filesystem::create_directories(out);
  bool written = true;
  const bool ok = stage.runScript(
      steps,
      [&](const std::string& name) {
        if (!hostWritePng(out + "/" + name, stage.picture())) written = false;
      },
      &error);
  if (pageWindow)
    for (const std::string& a : pageWindow->events) std::printf("page: %s\n", a.c_str());
  for (const toolwriters::StageSound& s : stage.takeSounds())
    std::printf("frame %llu: sound %d\n", static_cast<unsigned long long>(s.frame), s.id);
  stage.run([&] {
    stage.windows().SetRoot(nullptr);
    // The prompt is shared and not the tree's to delete.
    if (VIWnd* parent = McErrWnd()->GetParent()) parent->RemoveChild(McErrWnd());
    delete root;
  });
  stage.stop();
  hostMcRemove(0, 0);
  std::error_code ignored;
  std::filesystem::remove_all(cardFolder, ignored);
  if (!ok) {
    std::fprintf(stderr, "screens: %s\n", error.c_str());
    return 1;
  }
  return written ? 0 : 1;
}
