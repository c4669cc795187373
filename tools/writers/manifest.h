// Disc manifests: a text file that says which lumps, globs and plain files a
// disc holds and where their contents come from. One statement per line,
// words separated by blanks, '#' starts a comment:
//
//   lump NAME [folder DISC_FOLDER] [glob GLOB]   a lump, in QV/DATA unless a
//                                                folder or a glob is named
//     entry NAME SOURCE        a resource read from a source file
//     text NAME SOURCE...      a "uni" text table from text sources, in
//                              order (see parseTextSource)
//     equipment FOLDER         the items' proxy models and textures and the
//                              bow's shot from the item sources in FOLDER
//                              (see equipmentResources)
//     character NAME PIECE     a resource of the sample character (see
//                              characterResource)
//     playeranims TYPE [LOOKS] every animation of a player model lump for
//                              character type TYPE (see playerAnimations),
//                              in the type's build from the looks source
//                              LOOKS when given (else the sample's); names
//                              of one move share its entry's data
//     looks LOOKS [small]      the ten looks' bodies, hair and beards from a
//                              looks source, the small set with "small" (see
//                              player_looks.h); textures of one colour shared
//     selection LOOKS [small]  after "looks" of the same source: the
//                              creation screen's outfits, weapons and moves
//                              of the ten rows (see select_extras.h)
//     creature NAME SOURCE     a creature's body "NAME.vif" and its
//                              animations from a creature source (see
//                              creature_writer.h); NAME "-" writes the
//                              animations alone
//     piece NAME PIECE         a model or animation of the sample disc (see
//                              samplePieceResource)
//     texture NAME SOURCE [paletted]   a model's texture from a picture
//                              source, its texels paletted when asked
//     target NAME SIZE         a blank SIZE x SIZE render target (see
//                              renderTargetResource)
//     world NAME SOURCE        a level's world from its level source (see
//                              buildLevel in world_writer.h); the level's
//                              texture file ("%s.tex" of the lump's name)
//                              goes into the lump's folder
//     generated NAME SOURCE    a generated level's source world and megatile
//                              root, SOURCE "cavern" (megatile_sample.h),
//                              with its texture file as for "world"
//     objects NAME SOURCE      an entity list from its text source (see
//                              parseEntitySource)
//     script NAME SOURCE       a level script: the 96-byte control block,
//                              then the compiled image in SOURCE
//     font NAME SX SY          a font of the project's typeface at a scale
//                              (see bitmapFont)
//     picture NAME SOURCE      a picture from a picture source (see
//                              picture_writer.h)
//     frame PREFIX SIZE        the nine pieces of an interface frame style
//     share NAME EARLIER       a further name for an earlier entry's data
//     align BYTES              data alignment of the lump's later entries
//     sound NAME SOURCE        a ".vag" sample generated from a synth source
//                              (see synth.h)
//     stream FILE              the lump's stream file (".vat", in the lump's
//                              folder); its table becomes the lump's
//                              "dialog.bin"
//     line NAME SOURCE [language N]   a stretch of the stream file, generated
//                              from a synth source
//     lineanim NAME SOURCE ANIM  a stretch of the stream file holding the
//                              animation ANIM of a creature source as it is
//                              (a line animation "NAME.anm")
//     dialog NAME SOURCE       ".dbin" dialogue nodes from a dialogue source
//                              (see dialog_writer.h)
//     cutscene NAME SOURCE     a ".cut" cut scene from a cut-scene source
//     voice NAME HZ WORDS...   a stretch of the stream file spoken by the
//                              synthetic voice at a pitch (see voice.h)
//   glob NAME [folder DISC_FOLDER]   a glob of the lumps that name it
//   file DISC_PATH SOURCE      a plain file
//   screen16 DISC_PATH SOURCE  a full-screen 16-bit picture (".16") from a
//                              picture source of any size (picture_writer.h)
//   itemcaches LIST ITEMS LOOKS  the item picture archive and the equipment
//                              archives ("piccache", "eqcache", "eqcache2",
//                              "wcache", each ".hdr" and ".dat" in QV/DATA)
//                              from a cache list, the item sources' folder
//                              and the looks source (see item_archives.h)
//   itempictures HEADER_PATH DATA_PATH LIST   the item picture archive
//                              (itemcache_writer.h) of the pictures a list
//                              names, one "file-name picture-source" a line
//                              (with "itemcaches", one archive holds both
//                              statements' pictures, this list's winning)
//   saveicon DISC_PATH         the game's own memory-card icon model (128,736
//                              bytes, save_writer.h)
//   bundle DISC_PATH MEMBER SOURCE...  a flat-file bundle (archive_writer.h)
//                              of the members, in order, each read from its
//                              source
//   module DISC_PATH NAME BYTES  an I/O-processor module image of that name
//                              taking BYTES of its memory (platform/iop.h)
//   scene DISC_PATH SOURCE     a compressed scene file of the front end from a
//                              scene source (see sceneFromSource)
//   table DISC_PATH SOURCE     a string table of the front end (UTF-8) from a
//                              table source (see tableFromSource, ui_art.h)
//
// Entry lines belong to the lump above them. Sources are relative to the
// manifest's folder.
#pragma once

#include <string>

#include "tools/writers/disc_writer.h"

namespace toolwriters {

// The disc a manifest describes. Throws WriterError naming the line.
DiscFolderWriter discFromManifest(const std::string& manifest, const std::string& sourceFolder);
// Reads a manifest file and writes its disc into outFolder.
void buildDiscFolder(const std::string& manifestPath, const std::string& outFolder);

}  // namespace toolwriters
