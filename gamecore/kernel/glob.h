// A glob's layout: a directory of kGlobDirBytes holding records of
// kGlobRecordBytes, {name[kGlobNameBytes], u32 size little-endian}, ended by
// an empty name; the member lumps follow in directory order, each padded to a
// sector.
#pragma once

constexpr int kGlobDirBytes = 2048;
constexpr int kGlobRecordBytes = 40;
constexpr int kGlobNameBytes = 36;
constexpr int kGlobMaxMembers = 51;
