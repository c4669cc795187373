// The span rasteriser: sprites and triangles drawn a row at a time, with the
// drawing state decoded once per primitive into a shader of its own. Its
// pixels are the reference rasteriser's (raster.cpp), bit for bit; what it
// cannot prove it draws the same way (points and lines, a texture or Z buffer
// that shares memory with the frame being drawn, frame formats other than
// the colour ones, unbounded perspective) it leaves to the reference.
//
// With more than one thread, primitives queue up and band workers draw them
// while the caller goes on, each worker a set of bands of rows of every
// primitive; anything that reads or writes local memory by other means waits
// for them first (spanSync), or, for uploads and palette loads, waits only
// when queued primitives touch what it changes or reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gs/pipe.h"

namespace gs {

// Draws the queued sprite (two vertices) or triangle (three); false leaves
// the primitive to the reference rasteriser. Equal keys (not 0) stand for
// equal drawing states.
bool spanDraw(const Pipe& p, const Attr& at, const Vertex* q, uint64_t pipeKey);

// Draws the queued line (two vertices) as the reference does, once queued
// primitives are drawn; false leaves it to the reference rasteriser.
bool spanLine(const Pipe& p, const Attr& at, const Vertex& a, const Vertex& b);

// Queues the line (two vertices) for the band workers where they draw it as
// spanLine does; false leaves it to spanLine or the reference rasteriser,
// after their wait.
bool spanQueueLine(const Pipe& p, const Attr& at, const Vertex& a, const Vertex& b);

// Every queued primitive is drawn when this returns.
void spanSync();
bool spanPending();
// Waits for queued primitives before a host-to-local transfer writes its
// pages (spanNoteTransfer's), where they draw there or read texels there
// when drawn; decoded texels were read when the primitive was queued.
void spanSyncForTransfer();
// Likewise before the palette is loaded from a rectangle of a buffer: for
// primitives that write there or read the palette when drawn.
void spanSyncForClut(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1);
// Likewise before a local-to-local copy, from a rectangle of one buffer to
// a rectangle of another: for primitives that draw its source, or draw or
// read texels where it writes; texels queued for decoding from there are
// decoded first.
void spanSyncForCopy(const Layout& sl, uint32_t sbp, uint32_t sbw, const Rect& from, const Layout& dl, uint32_t dbp,
                     uint32_t dbw, const Rect& to);
// Likewise before the reference rasteriser draws a primitive: for primitives
// that draw or read texels where it may draw (its queued vertices' box inside
// the scissor, in the frame and Z buffers), or draw its texture.
void spanSyncForReference(const Pipe& p, const Vertex* q, int count);

// The kernel's instruction set: the widest the processor has (the default),
// or a narrower one; false where the processor lacks it.
enum class SpanKernel { Widest, Avx512, Avx2, Portable };
bool spanSetKernel(SpanKernel k);

// Triangles whose drawing state has a span function compiled for it take
// that function, and lines are shaded a vector of pixels at a time (the
// default), or all take the general way (false), to compare them. How many
// states have functions of their own, and how many triangles each has drawn.
void spanSetSpecialised(bool on);
int spanSpecialisedStates();
uint64_t spanSpecialisedDrawn(int state);

// Band workers for the span rasteriser (1: primitives are drawn at once, by
// the caller).
void spanSetThreads(int threads);

// Decoded texels are kept from primitive to primitive while the memory they
// came from is unchanged: everything that writes local memory says where.
// A rectangle of a buffer (coordinates wrap at 2048 as the GS's do):
void spanNoteWritten(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1);
// Bytes of local memory, or all of it:
void spanNoteWrittenBytes(uint32_t offset, size_t bytes);
void spanNoteWrittenAll();
// The 8 KB pages of local memory under a rectangle of a buffer, as the notes
// here and the queue's order take them: bit k % 64 of word k / 64 for page k.
void spanPagesUnder(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1, uint64_t (&pages)[8]);
// What the reference rasteriser may have drawn of a primitive (its queued
// vertices' box inside the scissor, in the frame and Z buffers).
void spanNoteReferenceDraw(const Pipe& p, const Vertex* q, int count);
// A host-to-local transfer is filling a rectangle (its pages are in flux
// until it ends), it has changed a byte there, and its end; a palette load.
void spanNoteTransfer(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1);
void spanNoteTransferChanged();
void spanNoteTransferEnd();
void spanNoteClut();
// The generation of local memory's writes now, and whether no page under a
// rectangle of a buffer was written after one.
uint64_t spanWriteStamp();
bool spanUnwrittenSince(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1, uint64_t stamp);

}  // namespace gs
