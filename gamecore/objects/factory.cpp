/*
 * Turns a placed name, with its position, yaw and tags, into a game object or a level setting.
 * createByName tries its rows from top to bottom and the first match wins, so a row that matches a
 * whole name has to stand above a prefix row that would also take it. A name that no row knows
 * falls through to byTags, which chooses by the tags instead. A null result covers both an unknown
 * name and a row that only changes level state, such as a route point or the clear colour.
 */
#include "gamecore/objects/factory.h"

#include <cstdint>
#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/pushprop.h"
#include "gamecore/objects/startmarker.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/objects/userparamprop.h"
#include "gamecore/objects/wavemaker.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/insects/antqueen.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/creatures1/giants/cloudgiant.h"
#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/giants/cyclops.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/folk/gnome.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/creatures1/folk/mudgrell.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/creatures1/insects/spiderqueen.h"
#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/creatures1/insects/web.h"
#include "gamecore/creatures2/bromm.h"
#include "gamecore/creatures2/femaledarkelf.h"
#include "gamecore/creatures2/maledarkelf.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/creatures2/merivel.h"
#include "gamecore/creatures2/mummy.h"
#include "gamecore/creatures2/mummyking.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/creatures2/cthulu.h"
#include "gamecore/creatures2/vampire.h"
#include "gamecore/creatures2/vampirelord.h"
#include "gamecore/creatures2/arenabeast.h"
#include "gamecore/creatures2/catapult.h"
#include "gamecore/creatures2/firebomb.h"
#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/minion.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/creatures2/superorc.h"
#include "gamecore/creatures2/undeadknight.h"
#include "gamecore/creatures2/woodelf.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/line.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/props/eyeball.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/logic.h"
#include "gamecore/props/missiletrap.h"
#include "gamecore/props/props.h"

namespace {

// The whole name, ignoring the case of A to Z.
bool exact(const char* name, const char* row) {
  // The loop stops at the end of the shorter string, and the last test then holds only if both
  // ended together. "Orc" against "Orc2" ends on NUL against '2' and fails.
  for (; *name && *row; ++name, ++row)
    if (objectFoldLower(*name) != objectFoldLower(*row)) return false;
  return *name == *row;
}

// The row is a prefix of the name, ignoring the case of A to Z.
bool prefix(const char* name, const char* row) { return strticmp(name, row) == 0; }

// Tries the word as a prefix at each position of the name. An empty word counts as found even in
// an empty name, where the loop does not run.
bool containsFolded(const char* name, const char* word) {
  size_t n = std::strlen(word);
  for (const char* p = name; *p; ++p)
    if (strticmp(p, word) == 0) return true;
  return n == 0;
}

// A breakable container of the fixed looks.
GameObject* container(Point3 p, short y, const char* lump, const char* model, const char* texture,
                      const char* brokenModel, const char* brokenTexture, int radius, int height, int flags, char** t) {
  // makeContainer takes plain char pointers, so the casts drop the const of string literals.
  // Nothing may be written through these pointers, as a literal must not be modified.
  return makeContainer(p, y, const_cast<char*>(lump), const_cast<char*>(model), const_cast<char*>(texture),
                       const_cast<char*>(brokenModel), const_cast<char*>(brokenTexture), radius, height, flags, t);
}

// The tag-configured objects, critters and generators of a name no row knows.
GameObject* byTags(char* n, Point3 p, short y, char** t) {
  // The order sets the precedence when an object carries several of these tags. A tag that is
  // absent or 0 does not count, because the lookup falls back to 0. Container, chest and prop each
  // have a second maker for objects that also carry a light or particle.
  if (objectFindTagInt(t, "AutoContainer", 0))
    return hasLightOrParticle(t) ? makeAutoContainerLP(n, p, y, t) : makeAutoContainer(n, p, y, t);
  if (objectFindTagInt(t, "AutoChest", 0))
    return hasLightOrParticle(t) ? makeAutoChestLP(n, p, y, t) : makeAutoChest(n, p, y, t);
  if (objectFindTagInt(t, "AutoProp", 0))
    return hasLightOrParticle(t) ? makeAutoPropLP(n, p, y, t) : makeAutoProp(n, p, y, t);
  // Doors and switches are built as plain auto props, without the light and particle test of the
  // rows above. One that also has the AutoProp tag is taken by that row first and does get the
  // test.
  if (objectFindTagInt(t, "AutoDoor", 0) || objectFindTagInt(t, "AutoSwitch", 0)) return makeAutoProp(n, p, y, t);
  if (objectFindTagInt(t, "Critter", 0)) return makeCritter(n, p, y, t);
  // Generator is looked up as a string, unlike the integer tags above, so its presence is what
  // counts. The name is not passed on.
  if (objectFindTagString(t, "Generator", 0)) return makeGenerator(p, y, t);
  return nullptr;
}

}  // namespace

// Red is looked for first, so a name holding both words gets 2. "SkeletonBlue" gives 3 and a plain
// "Skeleton" gives 0; the value 1 is not produced here, only passed directly by the "WatSkel" row.
int factorySkeletonLook(const char* name) {
  if (containsFolded(name, "red")) return 2;
  if (containsFolded(name, "blue")) return 3;
  return 0;
}

GameObject* createByName(char* n, Point3 p, short y, char** t) {
  if (!n) return nullptr;
  // Both helpers ignore case, so "cat" and "Cat" reach the same row. Use starts only where
  // variants of a name should share a row, since it also takes longer names that a later row might
  // want.
  auto is = [n](const char* row) { return exact(n, row); };
  auto starts = [n](const char* row) { return prefix(n, row); };

  // ---- level settings and markers ----
  if (std::strncmp(n, "MSpawn", 6) == 0) {
    monsterSpawn(t, p, y, false);
    return nullptr;
  }
  if (is("charAmbient_Light")) return new charAmbient_Light(p);
  if (is("charDirectional_Light")) return new charDirectional_Light(p);
  if (is("charDirectional_LightD")) return new charDirectional_LightD(p);
  if (is("clearColor")) {
    // Each channel is the truncated coordinate, unmasked: out-of-range values
    // spill over (a coordinate beyond any int is held at the grid's limit).
    coreClearColor = 0x80000000u | (static_cast<uint32_t>(objectTruncate(p.z)) << 16) |
                     (static_cast<uint32_t>(objectTruncate(p.y)) << 8) | static_cast<uint32_t>(objectTruncate(p.x));
    return nullptr;
  }
  if (is("customVars")) {
    cvProcess(t);
    return nullptr;
  }
  // A route point leaves only its position in the route; its yaw and tags are dropped.
  if (is("zzRoutepoint")) {
    routeAddNode(p);
    return nullptr;
  }

  // ---- the first creatures and traps ----
  if (is("AntMaker")) return makeGenerator(p, y, t);
  // This row and the Antlight row below must stay above the "Ant" prefix row, which would
  // otherwise make ants of them. The same holds for "AntMaker" above.
  if (is("AntTrapa")) return makeAntTrap(n, p, y, t);
  // These lights need a row of their own even if they carry AutoProp tags: byTags runs only after
  // all rows have failed, and the "Ant" prefix would have claimed the names by then.
  if (is("Antlighta") || is("Antlightb") || is("Antlightc")) return makeAutoPropLP(n, p, y, t);
  // Has to come before the "Orc" prefix row, since "Orca" begins with "Orc" and would become an
  // orc.
  if (is("Orca")) return makeCritter(n, p, y, t);
  if (is("Trap")) return makeTrap(p, y, t);
  if (is("EggSac")) return makeEggSack(n, p, y, t);
  if (is("GothTrap")) return makeGothTrap(n, p, y, t);
  if (is("HateHole")) return makeHateHole(n, p, y, t);
  if (is("HateBrdg")) return makeHateBridge(n, p, y, t);
  if (is("Arenadoor")) return makeHackDoor(n, p, y, t);
  if (is("Player1")) return new Player1(p, y, t);

  // ---- creatures ----
  if (is("AntQueen")) return makeAntQueen(p, y, t);
  // The tough kinds differ from the other ants in the last argument, 1 against 0. The name goes
  // along too, so the maker can still tell the two apart.
  if (is("AntTough") || is("AntBlocker")) return makeAnt(p, y, t, n, 1);
  // Takes whatever begins with "Ant" and was not claimed above. A new exact name with that
  // beginning has to be added before this line.
  if (starts("Ant")) return makeAnt(p, y, t, n, 0);
  if (is("Arenabeast")) return makeArenabeast(p, y, t);
  if (is("SnoBadge")) return makeBadger(p, y, t, 1);
  if (starts("Badger")) return makeBadger(p, y, t, 0);
  if (starts("BlackWidow")) return makeBlackWidow(p, y, t, n);
  if (is("Cat")) return makeCat(p, y, t);
  if (is("cdeyeball")) return makeCdEyeball(p, y, t);
  if (starts("CloudGiant")) return makeCloudGiant(p, y, t, n);
  if (is("Cthulu")) return makeCthulu(p, y, t);
  if (is("CyclopsGrey")) return makeCyclops(p, y, t, 1);
  if (is("Cyclops")) return makeCyclops(p, y, t, 0);
  if (is("Demon")) return makeDemon(p, y, t);
  if (starts("FemaleDarkElf")) return makeFemaleDarkElf(p, y, t, n);
  // Three names share one maker and differ in the last argument: 2, 1 and 0. Only the "FireBeetle"
  // row matches by prefix, so "FireBeetle2" gets 0 as well.
  if (is("BBeetle")) return makeFireBeetle(p, y, t, 2);
  if (is("LBeetle")) return makeFireBeetle(p, y, t, 1);
  if (starts("FireBeetle")) return makeFireBeetle(p, y, t, 0);
  if (is("FireFly")) return makeFireFly(p, y, t);
  if (starts("Mudgrell")) return makeMudgrell(p, y, t, n);
  if (starts("Ghoul")) return makeGhoul(p, y, 0, t);
  // The maker takes the variant before the tags, unlike its neighbours, which take the tags
  // straight after the yaw.
  if (starts("GhulBlue")) return makeGhoul(p, y, 1, t);
  // Stands before the "Gnome" prefix row, which would otherwise make an ordinary gnome of it.
  if (is("GnomeNavigator")) return makeGnomeNavigator(p, y, t);
  if (starts("Gnome")) return makeGnome(p, y, t, n);
  if (starts("Goblin")) return makeGoblin(p, y, t, n);
  if (is("Vorthane")) return makeVorthane(p, y, t);
  if (is("lb_block") || is("LavaMonster")) return makeLavaMonster(p, y, t, n);
  if (starts("MaleDarkElf")) return makeMaleDarkElf(p, y, t, n);
  if (is("Mermaid")) return makeMermaid(p, y, t);
  if (is("Minion")) return makeMinion(p, y, t);
  // Must precede the "Mummy" prefix row, or the king would come out as a common mummy.
  if (is("MummyKing")) return makeMummyKing(p, y, t);
  if (starts("Mummy")) return makeMummy(p, y, t, n);
  if (is("Merivel")) return makeMerivel(p, y, t);
  // "Orc2" is tested before "Orc" because the shorter prefix matches it too. It gets 1 on every
  // level, while the row below decides by the level.
  if (starts("Orc2")) return makeOrc(p, y, t, n, 1);
  // The last argument depends on the level here: 0 when either bit of 0x30000 is set in
  // levelFlags, otherwise 1. An "Orc" name can therefore give a different orc from one level to
  // another.
  if (starts("Orc")) return makeOrc(p, y, t, n, (levelFlags & 0x30000u) ? 0 : 1);
  if (is("Bromm")) return makeBromm(p, y, t);
  if (is("Scorpion")) return makeScorpion(p, y, t);
  if (is("SeaMonster")) return makeSeaMonster(p, y, t);
  if (is("WatSkel")) return new Skeleton(p, y, t, n, 1);
  // A skeleton's look comes from its name, so a prefix row is enough: "SkeletonRed" gets look 2.
  // "Skelight" does not begin with "Skeleton" and reaches its own row below.
  if (starts("Skeleton")) return new Skeleton(p, y, t, n, factorySkeletonLook(n));
  if (is("Skelight")) return makeSkelight(p, y, t, 1, 1);
  if (is("SmallSpider")) return makeSmallSpider(p, y, t);
  if (is("Soul")) return makeSoul(p, y, t, nullptr);
  if (is("SpiderQueen")) return makeSpiderQueen(p, y, t);
  if (is("SuperOrc")) return makeSuperOrc(p, y, t);
  if (is("Tuskmar")) return makeTuskmar(p, y, t);
  if (is("UndeadKnight")) return makeUndeadKnight(p, y, t);
  if (is("FlySwarm")) return makeUndeadKnightClone(p, y, t);
  if (is("Vampire")) return makeVampire(p, y, t);
  if (is("VampireLord")) return makeVampireLord(p, y, t);
  if (starts("WoodElf")) return makeWoodElfSoldier(p, y, t, n);
  if (is("Wraith")) return makeWraith(p, y, t);
  if (is("WebTrap")) return makeWebTrap(p, y, t);

  // ---- lights and fires ----
  if (is("Torch")) return makeTorch(p, t, 0);
  if (is("Fire")) return makeTorch(p, t, 5);
  if (is("Campfire")) return makeTorch(p, t, 1);
  if (is("Firepot")) return makeTorch(p, t, 2);
  if (is("Firepot2")) return makeTorch(p, t, 3);
  if (is("OilLamp")) return makeTorch(p, t, 4);
  if (is("Candle")) return makeCandle(p, 0);
  if (is("Candle2")) return makeCandle(p, 1);
  if (is("Candle3")) return makeCandle2(p);
  if (is("Lantern")) return makeLantern(p);
  if (is("WaterSpout")) return makeWaterSpout(p, y);
  if (is("MissileTrap")) return makeMissileTrap(p, y, t);
  if (is("fireballShooter")) return makeShooter(p, 0, t);
  if (is("arrowShooter")) return makeShooter(p, 1, t);
  // The plain name builds the same thing as "fireballShooter", with kind 0.
  if (is("Shooter")) return makeShooter(p, 0, t);
  if (is("UserParamProp")) return new UserParamProp(p, y, t);

  // ---- containers ----
  if (is("SackSpill"))
    return new CosmeticProp(p, y, 0x10, 11, 18, const_cast<char*>("sackburl.lmp"),
                            const_cast<char*>("sackburlap_spill.vif"), const_cast<char*>("sackburlap_spill.tex"));
  // The numbered and cave chests come first because the "Chest" prefix row below matches them too.
  // A name such as "Chest7", which has no row of its own, becomes a kind 0 chest.
  if (is("Chest2")) return makeChest(p, y, t, 1);
  if (is("Chest3")) return makeChest(p, y, t, 2);
  if (is("ChestCav")) return makeChest(p, y, t, 3);
  if (starts("Chest")) return makeChest(p, y, t, 0);
  // Matches by prefix, so "Barrel2" gives this barrel too. "SnowBarrel" and "IceBarrel" are safe
  // from it wherever they stand, since a prefix is compared from the first letter. Each container
  // row sets bit 0x1 in its flags, and the two numbers before the flags are radius and height.
  if (starts("Barrel"))
    return container(p, y, "barrel.lmp", "barrel.vif", "barrel.tex", "barrel_explode.vif", "barrel.tex", 16, 42, 0x101,
                     t);
  if (is("SnowBarrel"))
    return container(p, y, "snobarel.lmp", "snow_barrel.vif", "snow_barrel.tex", "snow_barrel_explode.vif",
                     "snow_barrel_explode.tex", 16, 42, 0x501, t);
  if (is("Basket"))
    return container(p, y, "baskets2.lmp", "lrg_basketa.vif", "lrg_basketa.tex", "lrg_basketa_explode.vif",
                     "lrg_basketa_explode.tex", 16, 42, 0x301, t);
  if (is("IceBarrel"))
    return container(p, y, "icebarel.lmp", "ice_barrel.vif", "ice_barrel.tex", "ice_barrel_explode.vif",
                     "ice_barrel_explode.tex", 16, 42, 0x501, t);
  if (is("IceChestLarge")) return makeChest(p, y, t, 4);
  if (is("IceCrate"))
    return container(p, y, "icecrate.lmp", "ice_crate.vif", "ice_crate.tex", "ice_crate_explode.vif",
                     "ice_crate_explode.tex", 20, 20, 0x481, t);
  if (is("SnowCrate"))
    return container(p, y, "crateb.lmp", "snow_crate.vif", "snow_crate.tex", "snow_crate_explode.vif",
                     "snow_crate_explode.tex", 20, 20, 0x481, t);
  if (is("HRBarrel"))
    return container(p, y, "onyxhr.lmp", "hr_barrel.vif", "hr_barrel.tex", "hr_barrel_explode.vif",
                     "hr_barrel_explode.tex", 16, 48, 0x101, t);
  // Must stay above the "PowderKeg" prefix row, which would give it the ordinary keg's model. The
  // broken model and texture have the same names as that keg's, but they are passed with the snow
  // keg's own lump.
  if (is("PowderKegSnow"))
    return container(p, y, "snowpkeg.lmp", "snow_powderkeg.vif", "snow_powderkeg.tex", "powderkeg_explode.vif",
                     "powderkeg_explode.tex", 11, 29, 0x5, t);
  if (starts("PowderKeg"))
    return container(p, y, "powderk.lmp", "powderkeg.vif", "powderkeg.tex", "powderkeg_explode.vif",
                     "powderkeg_explode.tex", 11, 29, 0x5, t);
  // Both names build the same pot; the digit makes no difference here. The broken model reuses the
  // whole pot's texture, as with the barrel and the crate.
  if (is("PotA1") || is("PotA2"))
    return container(p, y, "pot.lmp", "pota.vif", "pota.tex", "pota_explode.vif", "pota.tex", 10, 33, 0x41, t);
  if (is("PotB1") || is("PotB2"))
    return container(p, y, "pot.lmp", "potb.vif", "potb.tex", "potb_explode.vif", "potb.tex", 10, 19, 0x41, t);
  if (is("PotC"))
    return container(p, y, "pot.lmp", "potc.vif", "potc.tex", "potc_explode.vif", "potc.tex", 10, 19, 0x41, t);
  if (is("Crate"))
    return container(p, y, "cratea.lmp", "cratea.vif", "cratea.tex", "cratea_explode.vif", "cratea.tex", 16, 20, 0x81,
                     t);
  if (is("HRCratea"))
    return container(p, y, "onyxhr.lmp", "hr_cratea.vif", "hr_cratea.tex", "hr_cratea_explode.vif",
                     "hr_cratea_explode.tex", 16, 20, 0x81, t);
  if (is("HRCrateb"))
    return container(p, y, "onyxhr.lmp", "hr_crateb.vif", "hr_crateb.tex", "hr_crateb_explode.vif",
                     "hr_crateb_explode.tex", 16, 20, 0x81, t);
  if (is("Stonejar"))
    return container(p, y, "stonejar.lmp", "stonejar.vif", "stonejar.tex", "stonejar_explode.vif",
                     "stonejar_explode.tex", 17, 40, 0x49, t);
  if (is("Stonejar2"))
    return container(p, y, "stonejar.lmp", "stonejar2.vif", "stonejar2.tex", "stonejar2_explode.vif",
                     "stonejar2_explode.tex", 17, 37, 0x49, t);
  if (is("MumTable"))
    return container(p, y, "mumtable.lmp", "mumtable.vif", "mumtable.tex", "mumtable_explode.vif",
                     "mumtable_explode.tex", 20, 20, 0x1, t);
  if (is("Ice"))
    return makeIce(p, y, const_cast<char*>("icesheet.lmp"), const_cast<char*>("icesheet.vif"),
                   const_cast<char*>("icesheet.tex"), const_cast<char*>("icesheetchunks.vif"),
                   const_cast<char*>("icesheetchunks.tex"));

  // ---- triggers and props ----
  if (is("Trigger")) return new Trigger(p, t);
  if (is("TriggerParams")) return new TriggerParams(p, t);
  // A generated layout keeps the push direction; an authored one pushes along yaw 0.
  if (is("PushTrigger")) return new PushTrigger(p, world && world->layoutRoot ? y : 0, t);
  // Passes null in place of the tags, so tags set on a "Prop" have no effect through this row.
  if (is("Prop")) return new Prop(p, y, nullptr);
  if (is("ItemProp")) return new ItemProp(p, y, t);
  if (is("DoorSwing")) return makeDoorSwing(p, t);
  if (is("DoorSecret")) return makeDoorSecret(p, t);
  if (is("RollDoor")) return makeRollDoor(p, y, t);
  if (is("Switch")) return makeSwitch(p, t);
  if (is("FloorSwitch")) return makeFloorSwitch(p, t);
  if (is("SavePoint")) return makeSavepoint(p, y, t);
  // Both names reach the same maker, which is not told which one was used.
  if (is("PortalHurt") || is("Portal")) return makeJumpGate(p, y, t);
  if (is("PokeReflector")) return makePokeReflector(p, t);
  if (is("Flag"))
    return new CosmeticPropAnim(p, static_cast<short>(static_cast<uint16_t>(y - 16384)), 1, 36, 18,
                                const_cast<char*>("flag.lmp"), const_cast<char*>("flag.vif"),
                                const_cast<char*>("flag.tex"), const_cast<char*>("flagwave.anm"), 0, -1);
  if (is("Lever")) return makeLever(p, y, t);
  if (is("WeaponRack")) return makeWeaponRack(p, y, t);
  if (is("MetalCrateLrg"))
    return new PushPhysicsProp(p, y, const_cast<char*>("mtlcrate.lmp"), const_cast<char*>("metalcrate_large_push.vif"),
                               const_cast<char*>("metalcrate_large_push.tex"), 24.0f);
  if (is("MetalCrateSml"))
    return new PushPhysicsProp(p, y, const_cast<char*>("mtlcrate.lmp"), const_cast<char*>("metalcrate_small_push.vif"),
                               const_cast<char*>("metalcrate_small_push.tex"), 15.0f);
  if (is("PushPhysicsProp")) return new PushPhysicsProp(p);
  if (is("Counter")) return makeCounter(p, t);
  if (is("Timer")) return makeTimer(p, t);
  if (is("Lamp")) return makeLamp(p);
  // A prefix row, so "Gold50" gives gold as well. It also takes any auto prop whose name begins
  // with "Gold", since byTags comes later.
  if (starts("Gold")) return new Gold(p, t);
  if (is("Container")) return makeContainer(p, y, t);
  if (is("CosmeticProp")) return new CosmeticProp(p, y);
  if (is("CosmeticPropAnim")) return new CosmeticPropAnim(p, y);
  if (is("NPC")) return makeNPC(p, y, t);
  if (is("Teleporter")) return makeTeleporter(p, y, t);
  if (is("Blocker")) return makeBlocker(p, y, t);
  if (is("Line")) {
    // The line is registered whatever its name. Only one whose "name" tag is "wave", in any case,
    // yields an object; with another name or none the result is null though the line was added.
    gameLineAdd(p, y, t);
    char* lineName = objectFindTagString(t, "name", 0);
    return lineName && exact(lineName, "wave") ? waveMakerCreate(p, y, t) : nullptr;
  }
  if (is("LavaTractor")) return makeLavaTractor(p, y, t);
  if (is("Boat")) return makeBoat(p, y, t);
  if (is("skulboat")) return makeSkulBoat(p, y, t);
  if (is("varnholtBomb")) return makeFireBomb(p, y, t);
  if (is("smokeBomb")) return makeStaticFire(p, y, t);
  if (is("catapult")) return makeCatapult(p, y, t);
  if (is("HateGate")) return makeHateGate(n, p, y, t);
  if (is("HateInto")) return makeHateInto(n, p, y, t);

  // Reached only when no row matched, so a row wins over the tags: a "Barrel" tagged AutoProp is
  // still a barrel. The result is null when the tags name nothing either.
  return byTags(n, p, y, t);
}
