/*
 * Turns the text of a disc manifest into a DiscFolderWriter, which can then be written out as a
 * folder. A first stage reads the lines and gathers lumps, globs and loose files into lists; a
 * second builds the remaining bytes and adds them to the disc. Statements that fill a lump act on
 * the last lump opened, so their place in the manifest decides where an entry goes and which
 * alignment it gets. Item pictures from several statements meet in one list and leave as a single
 * archive.
 */
#include "tools/writers/items/save_writer.h"
#include "tools/writers/manifest.h"

#include "tools/writers/items/item_tables.h"
#include "tools/writers/items/itemcache_writer.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "tools/writers/sound/adpcm.h"
#include "tools/writers/frontend/archive_writer.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/level/dialog_writer.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/iop_module_writer.h"
#include "tools/writers/items/item_archives.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/level/objrecord_writer.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/sample/player_looks.h"
#include "tools/writers/sample/select_extras.h"
#include "tools/writers/sample/sample_pieces.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/sound/sound_writer.h"
#include "tools/writers/lobby/stringtable_writer.h"
#include "tools/writers/sound/synth.h"
#include "tools/writers/frontend/ui_art.h"
#include "tools/writers/sound/voice.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/level/megatile_sample.h"
#include "tools/writers/level/world_writer.h"

namespace toolwriters {

namespace {

// One lump while the manifest is read. Entries go into writer at once, but the lump is built only
// after the last line, because its stream table has to be added first.
struct LumpPlan {
  std::string name;
  std::string folder = kDiscDataFolder;
  // Empty when the lump becomes a disc file of its own. In a lump bound for a glob, folder matters
  // only for its stream and level texture files.
  std::string glob;
  LumpWriter writer;
  // Passed along with an entry as it is added, so a change leaves earlier entries as they were.
  uint32_t align = 0;
  // Entry name to the number LumpWriter::add returned for it, which is what sharing an entry's
  // data needs.
  std::map<std::string, int> blocks;
  std::string streamFile;  // the lump's ".vat", whose table is its "dialog.bin"
  std::vector<StreamLine> lines;
};

// The caller decides whether a second channel is allowed: 'sound' refuses one, 'line' keeps it.
SynthSound synthesizeFile(const std::string& path) {
  Bytes src = readHostFile(path);
  return synthesize(std::string(src.begin(), src.end()));
}

// The console's machine control block in front of a level script's image.
constexpr size_t kLevelScriptControlBlock = 96;

struct GlobPlan {
  std::string name;
  std::string folder = kDiscDataFolder;
};

}  // namespace

// Source paths are resolved against sourceFolder. Statements are told apart by w[0] in one long
// chain; a new one needs a branch that checks its word count before it reads w[1] and beyond.
DiscFolderWriter discFromManifest(const std::string& manifest, const std::string& sourceFolder) {
  std::filesystem::path base(sourceFolder);
  std::vector<LumpPlan> lumps;
  std::vector<GlobPlan> globs;
  // Disc path and host path. These contents are read during assembly, whereas the lists below hold
  // finished bytes.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, Bytes>> modules;
  std::vector<std::pair<std::string, Bytes>> scenes;
  // Kept apart from the lumps because a level's texture file goes on the disc by itself, even when
  // its lump ends up in a glob.
  std::vector<std::pair<std::string, Bytes>> levelTextures;
  std::vector<std::pair<std::string, Bytes>> tables;
  // Takes finished bytes from several statements, not just 'bundle': the save icon, 16-bit screens
  // and equipment archives go here too.
  std::vector<std::pair<std::string, Bytes>> bundles;
  // One item picture archive gathers the pictures of every statement that
  // has some; a later picture of a name replaces an earlier one.
  std::vector<ArchivePicture> itemPictures;
  // Both statements that add pictures also leave these paths set, so assembly tests only whether
  // there are pictures.
  std::string itemPictureHeader, itemPictureData;
  // Replacing in place keeps a name's first position: A, B and then a new A leaves the new A first
  // and B second. The later statement in the manifest wins.
  auto addItemPictures = [&](const std::vector<ArchivePicture>& more) {
    for (const ArchivePicture& p : more) {
      auto same = std::find_if(itemPictures.begin(), itemPictures.end(),
                               [&](const ArchivePicture& q) { return q.name == p.name; });
      if (same != itemPictures.end()) {
        *same = p;
      } else {
        itemPictures.push_back(p);
      }
    }
  };
  std::istringstream in(manifest);
  std::string line;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      // Counted before blank lines are skipped, so an error gives the line's true position in the
      // manifest.
      ++lineNo;
      const std::vector<std::string> w = sourceWords(line);
      if (w.empty()) continue;
      // n counts the statement word itself: need(3) accepts 'entry NAME SOURCE' and otherwise
      // reports that 'entry' takes 2 words.
      auto need = [&](size_t n) {
        if (w.size() != n) throw WriterError("'" + w[0] + "' takes " + std::to_string(n - 1) + " words");
      };
      auto source = [&](const std::string& rel) { return (base / rel).string(); };
      // The reference points into the lumps vector, whose elements may move when another lump is
      // opened, so a statement fetches it anew.
      auto current = [&]() -> LumpPlan& {
        if (lumps.empty()) throw WriterError("'" + w[0] + "' outside a lump");
        return lumps.back();
      };
      if (w[0] == "lump" || w[0] == "glob") {
        // Statement word, name and option pairs make an even count: 'lump a.lmp folder X' has 4
        // words. An option without its value makes the count odd and is refused.
        if (w.size() < 2 || w.size() % 2 != 0) throw WriterError("'" + w[0] + "' takes a name and options");
        std::string folder = kDiscDataFolder, glob;
        for (size_t i = 2; i + 1 < w.size(); i += 2) {
          if (w[i] == "folder") {
            folder = w[i + 1];
          } else if (w[i] == "glob" && w[0] == "lump") {
            glob = w[i + 1];
          } else {
            throw WriterError("unknown option '" + w[i] + "'");
          }
        }
        if (w[0] == "lump") {
          // From here on current() returns this lump, until the next 'lump' line; a 'glob' line
          // doesn't change that.
          lumps.emplace_back();
          lumps.back().name = w[1];
          lumps.back().folder = folder;
          lumps.back().glob = glob;
        } else {
          globs.push_back(GlobPlan{w[1], folder});
        }
      } else if (w[0] == "entry") {
        need(3);
        LumpPlan& l = current();
        l.blocks[w[1]] = l.writer.add(w[1], readHostFile(source(w[2])), l.align);
      } else if (w[0] == "text") {
        if (w.size() < 3) throw WriterError("'text' takes a name and its sources");
        LumpPlan& l = current();
        std::vector<TextRecord> records;
        for (size_t i = 2; i < w.size(); ++i) {
          Bytes src = readHostFile(source(w[i]));
          std::vector<TextRecord> more = parseTextSource(std::string(src.begin(), src.end()));
          records.insert(records.end(), more.begin(), more.end());
        }
        l.blocks[w[1]] = l.writer.add(w[1], buildTextTable(records), l.align);
      } else if (w[0] == "equipment") {
        need(2);
        LumpPlan& l = current();
        for (auto& [name, bytes] : equipmentResources(readItemSources(source(w[1]))))
          l.blocks[name] = l.writer.add(name, std::move(bytes), l.align);
      } else if (w[0] == "character") {
        need(3);
        LumpPlan& l = current();
        l.blocks[w[1]] = l.writer.add(w[1], characterResource(w[2]), l.align);
      } else if (w[0] == "playeranims") {
        if (w.size() != 2 && w.size() != 3) throw WriterError("'playeranims' takes a type and an optional looks source");
        LumpPlan& l = current();
        // stoi throws a std::logic_error on a word that is no number, and the handler after the
        // loop turns that into a manifest error.
        const int type = std::stoi(w[1]);
        // In the look's build when the looks are given, else the sample's.
        CharacterBuild build;
        if (w.size() == 3) {
          Bytes src = readHostFile(source(w[2]));
          const std::vector<PlayerLook> looks = parsePlayerLooks(std::string(src.begin(), src.end()));
          // Checked before looks is indexed. Without a looks source, playerAnimations checks the
          // range itself.
          if (type < 0 || type >= kPlayerLookTypes) throw WriterError("no character type " + w[1]);
          build = looks[static_cast<size_t>(type)].build;
        }
        // One entry's data per move: the other names of that move share it.
        std::map<CharacterMove, std::string> first;
        // If three names use Walk, the first adds the data and is noted in first, and the other
        // two become shares of it.
        for (const PlayerAnimation& a : playerAnimations(type)) {
          auto it = first.find(a.move);
          // An entry the game writes into must not share its data, or the change would show under
          // other names. It is left out of first so that no later name picks it up.
          if (a.ownBytes) {
            l.blocks[a.name] = l.writer.add(a.name, characterAnimation(a.move, build).build(), l.align);
          } else if (it == first.end()) {
            l.blocks[a.name] = l.writer.add(a.name, characterAnimation(a.move, build).build(), l.align);
            first[a.move] = a.name;
          } else {
            l.writer.share(a.name, l.blocks[it->second]);
            l.blocks[a.name] = l.blocks[it->second];
          }
        }
      } else if (w[0] == "looks") {
        if (w.size() != 2 && !(w.size() == 3 && w[2] == "small")) throw WriterError("'looks' takes a source and an optional 'small'");
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[1]));
        // sameAs names the entry whose bytes this one reuses. at() throws when that name is
        // unknown, so a resource must come after the one it shares.
        for (LookResource& r : playerLookResources(parsePlayerLooks(std::string(src.begin(), src.end())), w.size() == 3)) {
          if (r.sameAs.empty()) {
            l.blocks[r.name] = l.writer.add(r.name, std::move(r.bytes), l.align);
          } else {
            l.writer.share(r.name, l.blocks.at(r.sameAs));
            l.blocks[r.name] = l.blocks.at(r.sameAs);
          }
        }
      } else if (w[0] == "selection") {
        if (w.size() != 2 && !(w.size() == 3 && w[2] == "small"))
          throw WriterError("'selection' takes a source and an optional 'small'");
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[1]));
        // The lookup covers the whole lump, so sameAs may name an entry that an earlier 'looks'
        // line added. That is why the order of the two statements matters.
        for (LookResource& r : selectionResources(parsePlayerLooks(std::string(src.begin(), src.end())), w.size() == 3)) {
          if (r.sameAs.empty()) {
            l.blocks[r.name] = l.writer.add(r.name, std::move(r.bytes), l.align);
          } else {
            l.writer.share(r.name, l.blocks.at(r.sameAs));
            l.blocks[r.name] = l.blocks.at(r.sameAs);
          }
        }
      } else if (w[0] == "creature") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        for (CreatureResource& r : creatureResources(w[1], parseCreatureSource(std::string(src.begin(), src.end()))))
          l.blocks[r.name] = l.writer.add(r.name, std::move(r.bytes), l.align);
      } else if (w[0] == "piece") {
        need(3);
        LumpPlan& l = current();
        l.blocks[w[1]] = l.writer.add(w[1], samplePieceResource(w[2]), l.align);
      } else if (w[0] == "texture") {
        // A fourth word other than 'paletted' leaves the flag false, and need(3) then refuses the
        // line.
        const bool paletted = w.size() == 4 && w[3] == "paletted";
        if (!paletted) need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        TexturePixels pixels = pictureFromSource(std::string(src.begin(), src.end()));
        // Large sheets only fit one upload as paletted texels.
        if (paletted) pixels = palettise(pixels);
        l.blocks[w[1]] = l.writer.add(w[1], textureResource(pixels), l.align);
      } else if (w[0] == "target") {
        need(3);
        LumpPlan& l = current();
        l.blocks[w[1]] = l.writer.add(w[1], renderTargetResource(std::stoi(w[2])), l.align);
      } else if (w[0] == "world") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        LevelBuild level = buildLevel(std::string(src.begin(), src.end()), base.string());
        l.blocks[w[1]] = l.writer.add(w[1], std::move(level.world), l.align);
        // Takes all before the last dot: 'town.lmp' gives 'town' and so 'town.tex'. In a name
        // without a dot, rfind returns npos and substr keeps the whole name.
        const std::string stem = l.name.substr(0, l.name.rfind('.'));
        levelTextures.emplace_back(l.folder + "/" + stem + ".tex", std::move(level.textureFile));
      } else if (w[0] == "generated") {
        need(3);
        if (w[2] != "cavern") throw WriterError("no generated level source named '" + w[2] + "'");
        LumpPlan& l = current();
        CavernBuild level = buildCavern(true);
        l.blocks[w[1]] = l.writer.add(w[1], std::move(level.world), l.align);
        const std::string stem = l.name.substr(0, l.name.rfind('.'));
        // The path comes from the lump's name and not the entry's, so a lump has room for one
        // level's texture file.
        levelTextures.emplace_back(l.folder + "/" + stem + ".tex", std::move(level.textureFile));
      } else if (w[0] == "objects") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        l.blocks[w[1]] = l.writer.add(w[1], buildObjectBlock(parseEntitySource(std::string(src.begin(), src.end()))), l.align);
      } else if (w[0] == "script") {
        need(3);
        LumpPlan& l = current();
        // Starts as 96 zero bytes with the program appended: a 1000-byte program gives a 1096-byte
        // entry whose program begins at offset 96.
        Bytes image(kLevelScriptControlBlock, 0);
        Bytes program = readHostFile(source(w[2]));
        image.insert(image.end(), program.begin(), program.end());
        l.blocks[w[1]] = l.writer.add(w[1], std::move(image), l.align);
      } else if (w[0] == "font") {
        need(4);
        LumpPlan& l = current();
        const int sx = std::stoi(w[2]), sy = std::stoi(w[3]);
        l.blocks[w[1]] = l.writer.add(w[1], fontResource(bitmapFont(sx, sy)), l.align);
      } else if (w[0] == "picture") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        l.blocks[w[1]] = l.writer.add(w[1], pictureResource(pictureFromSource(std::string(src.begin(), src.end()))), l.align);
      } else if (w[0] == "frame") {
        need(3);
        LumpPlan& l = current();
        for (FramePiece& piece : framePieces(w[1], std::stoi(w[2])))
          l.blocks[piece.name] = l.writer.add(piece.name, std::move(piece.resource), l.align);
      } else if (w[0] == "sound") {
        need(3);
        LumpPlan& l = current();
        SynthSound snd = synthesizeFile(source(w[2]));
        // Only the left channel is passed to vagFile, so a source with a right channel is refused
        // here instead of losing it.
        if (!snd.right.empty()) throw WriterError("a sample is mono: " + w[2]);
        // A negative loopSample means no loop. It is replaced by 0 before the cast, as it would
        // otherwise become a huge size_t.
        l.blocks[w[1]] = l.writer.add(
            w[1], vagFile(snd.left, snd.rate, w[1], snd.loopSample >= 0, snd.loopSample >= 0 ? static_cast<size_t>(snd.loopSample) : 0),
            l.align);
      } else if (w[0] == "stream") {
        need(2);
        LumpPlan& l = current();
        // A non-empty streamFile also marks that 'stream' has been seen; the statements that add
        // stretches test it and so must come after.
        if (!l.streamFile.empty()) throw WriterError("a lump has one stream file");
        l.streamFile = w[1];
      } else if (w[0] == "line") {
        if (w.size() != 3 && w.size() != 5) throw WriterError("'line' takes a name, a source and an optional language");
        LumpPlan& l = current();
        if (l.streamFile.empty()) throw WriterError("'line' before 'stream'");
        SynthSound snd = synthesizeFile(source(w[2]));
        StreamLine s;
        s.name = w[1];
        s.left = snd.left;
        s.right = snd.right;
        s.rate = snd.rate;
        s.loopSample = snd.loopSample;
        if (w.size() == 5) {
          if (w[3] != "language") throw WriterError("unknown option '" + w[3] + "'");
          s.language = std::stoi(w[4]);
        }
        l.lines.push_back(std::move(s));
      } else if (w[0] == "lineanim") {
        need(4);
        LumpPlan& l = current();
        if (l.streamFile.empty()) throw WriterError("'lineanim' before 'stream'");
        Bytes src = readHostFile(source(w[2]));
        const CreatureSource creature = parseCreatureSource(std::string(src.begin(), src.end()));
        StreamLine s;
        s.name = w[1];
        // Stops at the first animation of that name that gives bytes. raw stays empty when nothing
        // matches, and the test after the loop reports it.
        for (size_t i = 0; i < creature.animations.size() && s.raw.empty(); ++i)
          if (creature.animations[i].name == w[3]) s.raw = creatureAnimation(creature, i);
        if (s.raw.empty()) throw WriterError("no animation '" + w[3] + "' in " + w[2]);
        l.lines.push_back(std::move(s));
      } else if (w[0] == "dialog") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        l.blocks[w[1]] = l.writer.add(w[1], dialogResource(parseDialogSource(std::string(src.begin(), src.end()))), l.align);
      } else if (w[0] == "cutscene") {
        need(3);
        LumpPlan& l = current();
        Bytes src = readHostFile(source(w[2]));
        l.blocks[w[1]] = l.writer.add(w[1], cutSceneResource(parseCutSceneSource(std::string(src.begin(), src.end()))), l.align);
      } else if (w[0] == "voice") {
        if (w.size() < 4) throw WriterError("'voice' takes a name, a pitch and words");
        LumpPlan& l = current();
        if (l.streamFile.empty()) throw WriterError("'voice' before 'stream'");
        std::string words;
        // Joins the split words with single spaces: 'good' in w[3] and 'day' in w[4] become 'good
        // day'.
        for (size_t i = 3; i < w.size(); ++i) words += (i > 3 ? " " : "") + w[i];
        SynthSound snd = speakLine(std::stod(w[2]), words);
        StreamLine s;
        s.name = w[1];
        s.left = snd.left;
        s.rate = snd.rate;
        l.lines.push_back(std::move(s));
      } else if (w[0] == "module") {
        // This statement doesn't call current(), so it may stand before the first lump. The same
        // holds for the others that name a disc path.
        need(4);
        modules.emplace_back(w[1], iopModuleImage(w[2], static_cast<uint32_t>(std::stoul(w[3]))));
      } else if (w[0] == "share") {
        need(3);
        LumpPlan& l = current();
        // blocks belongs to the current lump, so an entry of another lump can't be shared.
        auto it = l.blocks.find(w[2]);
        if (it == l.blocks.end()) throw WriterError("no earlier entry '" + w[2] + "'");
        l.writer.share(w[1], it->second);
      } else if (w[0] == "align") {
        need(2);
        // Stays in force until this lump's next 'align'. The last value also applies to the stream
        // table, which is added during assembly.
        current().align = static_cast<uint32_t>(std::stoul(w[1]));
      } else if (w[0] == "scene") {
        need(3);
        Bytes src = readHostFile(source(w[2]));
        scenes.emplace_back(w[1], csfContainer(sceneFromSource(std::string(src.begin(), src.end()), base.string())));
      } else if (w[0] == "table") {
        need(3);
        Bytes src = readHostFile(source(w[2]));
        tables.emplace_back(w[1], encodeTableText(tableText(tableFromSource(std::string(src.begin(), src.end()))),
                                                  TableEncoding::Utf8));
      } else if (w[0] == "bundle") {
        // One member makes 4 words, two make 6. A bundle without members is refused.
        if (w.size() < 4 || w.size() % 2 != 0) throw WriterError("'bundle' takes a path and member/source pairs");
        std::vector<NamedFile> members;
        for (size_t i = 2; i + 1 < w.size(); i += 2) members.push_back(NamedFile{w[i], readHostFile(source(w[i + 1]))});
        bundles.emplace_back(w[1], flatBundle(members));
      } else if (w[0] == "itempictures") {
        need(4);
        // Set without a test, whereas 'itemcaches' fills in its own paths only if none are set.
        // The paths given here therefore win whichever of the two comes first.
        itemPictureHeader = w[1];
        itemPictureData = w[2];
        // One "name source" line per picture, '#' comments.
        Bytes list = readHostFile(source(w[3]));
        std::istringstream lines(std::string(list.begin(), list.end()));
        std::vector<ArchivePicture> pictures;
        for (std::string line; std::getline(lines, line);) {
          std::istringstream words(line);
          std::string name, from;
          // Reading by words skips blanks, so an indented '#' still starts a comment, and a blank
          // line yields no name and is passed over.
          if (!(words >> name) || name[0] == '#') continue;
          if (!(words >> from)) throw WriterError("'itempictures': " + name + " has no picture source");
          Bytes src = readHostFile(source(from));
          pictures.push_back({name, textureResource(pictureFromSource(std::string(src.begin(), src.end())))});
        }
        addItemPictures(pictures);
      } else if (w[0] == "saveicon") {
        need(2);
        bundles.emplace_back(w[1], iconModelBytes());
      } else if (w[0] == "itemcaches") {
        need(4);
        Bytes list = readHostFile(source(w[1]));
        Bytes looksSource = readHostFile(source(w[3]));
        // One call gives the three equipment archives and a list of pictures. The pictures aren't
        // archived yet, since later statements may add or replace some.
        SampleItemArchives a = sampleItemArchives(std::string(list.begin(), list.end()), readItemSources(source(w[2])),
                                                  parsePlayerLooks(std::string(looksSource.begin(), looksSource.end())));
        const std::string folder = std::string(kDiscDataFolder) + "/";
        addItemPictures(a.pictureList);
        if (itemPictureHeader.empty()) {
          itemPictureHeader = folder + "piccache.hdr";
          itemPictureData = folder + "piccache.dat";
        }
        // Elements of a braced list are const; holding pointers to the archives lets their bytes
        // be moved out instead of copied.
        for (auto& [file, archive] : {std::pair<const char*, CacheArchive*>{"eqcache", &a.armour},
                                      {"eqcache2", &a.smallArmour}, {"wcache", &a.weapons}}) {
          bundles.emplace_back(folder + file + ".hdr", std::move(archive->header));
          bundles.emplace_back(folder + file + ".dat", std::move(archive->data));
        }
      } else if (w[0] == "screen16") {
        need(3);
        Bytes src = readHostFile(source(w[2]));
        bundles.emplace_back(w[1], screen16Bytes(screenFromSource(std::string(src.begin(), src.end()))));
      } else if (w[0] == "file") {
        need(3);
        files.emplace_back(w[1], source(w[2]));
      } else {
        throw WriterError("unknown statement '" + w[0] + "'");
      }
    }
  } catch (const WriterError& e) {
    throw WriterError("manifest line " + std::to_string(lineNo) + ": " + e.what());
  } catch (const std::logic_error&) {
    // The number conversions throw invalid_argument or out_of_range, both of them logic_errors.
    throw WriterError("manifest line " + std::to_string(lineNo) + ": bad number");
  }

  DiscFolderWriter disc;
  std::map<std::string, GlobWriter> globWriters;
  // Makes an empty writer for each declared glob before the lumps are placed, so a lump may name a
  // glob declared further down, while a misspelled name is still an error.
  for (const GlobPlan& g : globs) globWriters[g.name];
  for (LumpPlan& l : lumps) {
    if (!l.streamFile.empty()) {
      StreamFile f = streamFile(l.lines);
      // Must come before build(). The table goes into the lump, while the audio it was made with
      // goes on the disc directly, even if the lump belongs to a glob.
      l.writer.add("dialog.bin", f.table, l.align);
      disc.addFile(l.folder + "/" + l.streamFile, std::move(f.audio));
    }
    Bytes built = l.writer.build();
    if (l.glob.empty()) {
      disc.addFile(l.folder + "/" + l.name, std::move(built));
    } else {
      auto it = globWriters.find(l.glob);
      if (it == globWriters.end()) throw WriterError("lump '" + l.name + "' names an unknown glob '" + l.glob + "'");
      it->second.add(l.name, std::move(built));
    }
  }
  // Globs are built only now, when the loop above has put their lumps in.
  for (const GlobPlan& g : globs) disc.addFile(g.folder + "/" + g.name, globWriters[g.name].build());
  for (const auto& [path, src] : files) disc.addFile(path, readHostFile(src));
  for (auto& [path, data] : modules) disc.addFile(path, std::move(data));
  for (auto& [path, data] : scenes) disc.addFile(path, std::move(data));
  for (auto& [path, data] : levelTextures) disc.addFile(path, std::move(data));
  for (auto& [path, data] : tables) disc.addFile(path, std::move(data));
  // Without pictures no archive is added, not even an empty one.
  if (!itemPictures.empty()) {
    CacheArchive archive = pictureArchive(itemPictures);
    disc.addFile(itemPictureHeader, std::move(archive.header));
    disc.addFile(itemPictureData, std::move(archive.data));
  }
  for (auto& [path, data] : bundles) disc.addFile(path, std::move(data));
  return disc;
}

// The whole disc is described in memory before write runs, so a bad manifest throws before
// anything is written to outFolder.
void buildDiscFolder(const std::string& manifestPath, const std::string& outFolder) {
  Bytes text = readHostFile(manifestPath);
  std::string folder = std::filesystem::path(manifestPath).parent_path().string();
  // A bare file name such as 'disc.txt' has an empty parent path; '.' then stands for the current
  // folder.
  if (folder.empty()) folder = ".";
  discFromManifest(std::string(text.begin(), text.end()), folder).write(outFolder);
}

}  // namespace toolwriters
