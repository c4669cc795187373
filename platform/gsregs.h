// The graphics synthesiser's drawing registers as packets address them (A+D
// writes), the GIF tag, and packers for the register fields the game sets.
// These are the hardware's documented layouts.
#pragma once

#include <bit>
#include <cstdint>

enum GsReg : uint8_t {
  GS_PRIM = 0x00,
  GS_RGBAQ = 0x01,
  GS_ST = 0x02,
  GS_UV = 0x03,
  GS_XYZF2 = 0x04,
  GS_XYZ2 = 0x05,
  GS_TEX0_1 = 0x06,
  GS_TEX0_2 = 0x07,
  GS_CLAMP_1 = 0x08,
  GS_CLAMP_2 = 0x09,
  GS_FOG = 0x0A,
  GS_XYZF3 = 0x0C,
  GS_XYZ3 = 0x0D,
  GS_TEX1_1 = 0x14,
  GS_TEX1_2 = 0x15,
  GS_TEX2_1 = 0x16,
  GS_TEX2_2 = 0x17,
  GS_XYOFFSET_1 = 0x18,
  GS_XYOFFSET_2 = 0x19,
  GS_PRMODECONT = 0x1A,
  GS_PRMODE = 0x1B,
  GS_TEXCLUT = 0x1C,
  GS_SCANMSK = 0x22,
  GS_MIPTBP1_1 = 0x34,
  GS_MIPTBP1_2 = 0x35,
  GS_MIPTBP2_1 = 0x36,
  GS_MIPTBP2_2 = 0x37,
  GS_TEXA = 0x3B,
  GS_FOGCOL = 0x3D,
  GS_TEXFLUSH = 0x3F,
  GS_SCISSOR_1 = 0x40,
  GS_SCISSOR_2 = 0x41,
  GS_ALPHA_1 = 0x42,
  GS_ALPHA_2 = 0x43,
  GS_DIMX = 0x44,
  GS_DTHE = 0x45,
  GS_COLCLAMP = 0x46,
  GS_TEST_1 = 0x47,
  GS_TEST_2 = 0x48,
  GS_PABE = 0x49,
  GS_FBA_1 = 0x4A,
  GS_FBA_2 = 0x4B,
  GS_FRAME_1 = 0x4C,
  GS_FRAME_2 = 0x4D,
  GS_ZBUF_1 = 0x4E,
  GS_ZBUF_2 = 0x4F,
  GS_BITBLTBUF = 0x50,
  GS_TRXPOS = 0x51,
  GS_TRXREG = 0x52,
  GS_TRXDIR = 0x53,
  GS_HWREG = 0x54,
  GS_SIGNAL = 0x60,
  GS_FINISH = 0x61,
  GS_LABEL = 0x62,
};

// Pixel formats (frame buffers, textures, transfers) and the Z format of ZBUF.
enum : uint64_t {
  GS_PSMCT32 = 0x00,
  GS_PSMCT24 = 0x01,
  GS_PSMCT16 = 0x02,
  GS_PSMCT16S = 0x0A,
  GS_PSMT8 = 0x13,
  GS_PSMT4 = 0x14,
  GS_PSMT8H = 0x1B,
  GS_PSMT4HL = 0x24,
  GS_PSMT4HH = 0x2C,
  GS_PSMZ32 = 0x30,
  GS_PSMZ24 = 0x31,
  GS_PSMZ16 = 0x32,
  GS_PSMZ16S = 0x3A,
};
enum : uint64_t { GS_ZBUF_Z32 = 0, GS_ZBUF_Z24 = 1, GS_ZBUF_Z16 = 2, GS_ZBUF_Z16S = 10 };
// Primitive types (PRIM bits 0-2).
enum : uint64_t {
  GS_PRIM_POINT = 0,
  GS_PRIM_LINE = 1,
  GS_PRIM_LINESTRIP = 2,
  GS_PRIM_TRIANGLE = 3,
  GS_PRIM_TRISTRIP = 4,
  GS_PRIM_TRIFAN = 5,
  GS_PRIM_SPRITE = 6,
};

// GIF tag, packed mode: nloop quadwords of nreg registers each, end of packet.
// With one register of descriptor 0xE every quadword is an A+D write.
// The whole low half of a GIF tag: flg 0 PACKED, 1 REGLIST, 2 IMAGE; with pre
// set, a PACKED tag writes prim into PRIM first. nreg 16 is written as 0.
enum : uint32_t { GS_GIF_PACKED = 0, GS_GIF_REGLIST = 1, GS_GIF_IMAGE = 2 };
constexpr uint64_t gsGifTag(uint32_t nloop, bool eop, bool pre, uint64_t prim, uint32_t flg, uint32_t nreg) {
  return (nloop & 0x7FFF) | (uint64_t(eop) << 15) | (uint64_t(pre) << 46) | ((prim & 0x7FF) << 47) |
         (uint64_t(flg & 3) << 58) | (uint64_t(nreg & 0xF) << 60);
}
constexpr uint64_t gsGifTagLow(uint32_t nloop, bool eop, uint32_t nreg) {
  return gsGifTag(nloop, eop, false, 0, GS_GIF_PACKED, nreg);
}
constexpr uint64_t kGsGifRegsAD = 0xE;
constexpr uint64_t kGsGifRegsNop = 0xF;

constexpr uint64_t gsPrim(uint64_t type, bool iip, bool tme, bool fge, bool abe, bool fst, int ctxt) {
  return (type & 7) | (uint64_t(iip) << 3) | (uint64_t(tme) << 4) | (uint64_t(fge) << 5) |
         (uint64_t(abe) << 6) | (uint64_t(fst) << 8) | (uint64_t(ctxt & 1) << 9);
}
// TEST: alpha test (atst 0 never .. 7 not equal, afail 0 keep, 1 frame only,
// 2 Z only, 3 RGB only), destination alpha test, Z test (0 never, 1 always,
// 2 greater or equal, 3 greater).
constexpr uint64_t gsTest(bool ate, uint32_t atst, uint32_t aref, uint32_t afail, bool date, bool datm, bool zte,
                          uint32_t ztst) {
  return uint64_t(ate) | (uint64_t(atst & 7) << 1) | (uint64_t(aref & 0xFF) << 4) | (uint64_t(afail & 3) << 12) |
         (uint64_t(date) << 14) | (uint64_t(datm) << 15) | (uint64_t(zte) << 16) | (uint64_t(ztst & 3) << 17);
}
// CLAMP: wm 0 repeat, 1 clamp, 2 region clamp, 3 region repeat.
constexpr uint64_t gsClamp(uint32_t wms, uint32_t wmt, uint32_t minu = 0, uint32_t maxu = 0, uint32_t minv = 0,
                           uint32_t maxv = 0) {
  return uint64_t(wms & 3) | (uint64_t(wmt & 3) << 2) | (uint64_t(minu & 0x3FF) << 4) |
         (uint64_t(maxu & 0x3FF) << 14) | (uint64_t(minv & 0x3FF) << 24) | (uint64_t(maxv & 0x3FF) << 34);
}
// TEX1: fixed level of detail, magnification and minification filters, K in 1/16.
constexpr uint64_t gsTex1(bool lcm, bool magLinear, uint32_t mmin, int32_t k16 = 0) {
  return uint64_t(lcm) | (uint64_t(magLinear) << 5) | (uint64_t(mmin & 7) << 6) |
         (uint64_t(uint32_t(k16) & 0xFFF) << 32);
}
// TEX0's palette fields: base block, format, storage mode, offset, load control.
constexpr uint64_t gsTex0Clut(uint32_t cbp, uint64_t cpsm, uint32_t csm, uint32_t csa, uint32_t cld) {
  return (uint64_t(cbp & 0x3FFF) << 37) | ((cpsm & 0xF) << 51) | (uint64_t(csm & 1) << 55) |
         (uint64_t(csa & 0x1F) << 56) | (uint64_t(cld & 7) << 61);
}
constexpr uint64_t gsTrxpos(uint32_t ssax, uint32_t ssay, uint32_t dsax, uint32_t dsay) {
  return uint64_t(ssax & 0x7FF) | (uint64_t(ssay & 0x7FF) << 16) | (uint64_t(dsax & 0x7FF) << 32) |
         (uint64_t(dsay & 0x7FF) << 48);
}
constexpr uint64_t gsXyzf2(uint32_t x16, uint32_t y16, uint32_t z, uint32_t f) {
  return uint64_t(x16 & 0xFFFF) | (uint64_t(y16 & 0xFFFF) << 16) | (uint64_t(z & 0xFFFFFF) << 32) |
         (uint64_t(f & 0xFF) << 56);
}

// Byte address to frame-buffer page (FRAME, ZBUF, DISPFB) and to block (TEX0, BITBLTBUF).
constexpr uint64_t gsPage(uint32_t byteAddress) { return byteAddress / 8192; }
constexpr uint64_t gsBlock(uint32_t byteAddress) { return byteAddress / 256; }

constexpr uint64_t gsFrame(uint32_t base, uint32_t width, uint64_t psm, uint32_t mask = 0) {
  return gsPage(base) | (uint64_t(width / 64) << 16) | (psm << 24) | (uint64_t(mask) << 32);
}
constexpr uint64_t gsZbuf(uint32_t base, uint64_t zpsm, bool maskWrites) {
  return gsPage(base) | (zpsm << 24) | (uint64_t(maskWrites) << 32);
}
constexpr uint64_t gsXyoffset(uint32_t ofx16, uint32_t ofy16) {
  return uint64_t(ofx16 & 0xFFFF) | (uint64_t(ofy16 & 0xFFFF) << 32);
}
constexpr uint64_t gsScissor(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  return uint64_t(x0 & 0x7FF) | (uint64_t(x1 & 0x7FF) << 16) | (uint64_t(y0 & 0x7FF) << 32) |
         (uint64_t(y1 & 0x7FF) << 48);
}
constexpr uint64_t gsRgbaq(uint32_t rgba, float q = 1.0f) {
  return rgba | (uint64_t(std::bit_cast<uint32_t>(q)) << 32);
}
constexpr uint64_t gsUv(uint32_t u16, uint32_t v16) {
  return uint64_t(u16 & 0x3FFF) | (uint64_t(v16 & 0x3FFF) << 16);
}
constexpr uint64_t gsXyz2(uint32_t x16, uint32_t y16, uint32_t z) {
  return uint64_t(x16 & 0xFFFF) | (uint64_t(y16 & 0xFFFF) << 16) | (uint64_t(z) << 32);
}
// ALPHA: (A - B) * C / 128 + D, each selecting Cs 0, Cd 1, 0 2 (C: As 0, Ad 1, FIX 2).
constexpr uint64_t gsAlpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
  return uint64_t(a & 3) | (uint64_t(b & 3) << 2) | (uint64_t(c & 3) << 4) | (uint64_t(d & 3) << 6) |
         (uint64_t(fix & 0xFF) << 32);
}
constexpr uint64_t gsTex0(uint32_t tbp, uint32_t tbw, uint64_t psm, uint32_t tw, uint32_t th,
                          uint32_t tcc, uint32_t tfx, uint32_t cld) {
  return uint64_t(tbp & 0x3FFF) | (uint64_t(tbw & 0x3F) << 14) | (psm << 20) |
         (uint64_t(tw & 0xF) << 26) | (uint64_t(th & 0xF) << 30) | (uint64_t(tcc & 1) << 34) |
         (uint64_t(tfx & 3) << 35) | (uint64_t(cld & 7) << 61);
}
constexpr uint64_t gsBitbltbuf(uint32_t sbp, uint32_t sbw, uint64_t spsm, uint32_t dbp, uint32_t dbw,
                               uint64_t dpsm) {
  return uint64_t(sbp & 0x3FFF) | (uint64_t(sbw & 0x3F) << 16) | (spsm << 24) |
         (uint64_t(dbp & 0x3FFF) << 32) | (uint64_t(dbw & 0x3F) << 48) | (dpsm << 56);
}
constexpr uint64_t gsTrxreg(uint32_t w, uint32_t h) {
  return uint64_t(w & 0xFFF) | (uint64_t(h & 0xFFF) << 32);
}

// Display registers (see platform/display.h).
constexpr uint64_t gsDispfb(uint32_t base, uint32_t width, uint64_t psm, uint32_t dbx, uint32_t dby) {
  return (gsPage(base) & 0x1FF) | (uint64_t(width / 64) << 9) | (psm << 15) |
         (uint64_t(dbx & 0x7FF) << 32) | (uint64_t(dby & 0x7FF) << 43);
}
constexpr uint64_t gsDisplay(uint32_t dx, uint32_t dy, uint32_t magh, uint32_t magv, uint32_t dw,
                             uint32_t dh) {
  return uint64_t(dx & 0xFFF) | (uint64_t(dy & 0x7FF) << 12) | (uint64_t(magh & 0xF) << 23) |
         (uint64_t(magv & 3) << 27) | (uint64_t(dw & 0xFFF) << 32) | (uint64_t(dh & 0x7FF) << 44);
}
