// The script machine's instruction dispatch: a counting loop of loads,
// arithmetic and a conditional jump, and the same loop calling a native;
// beside each, the same loop in C++ with its two locals in memory, as the
// script keeps them.
#include <benchmark/benchmark.h>

#include "platform/amx.h"
#include "tools/writers/level/amx_writer.h"

namespace {

cell nIdentity(AMX*, cell* params) { return params[1]; }

toolwriters::Bytes loopImage(bool withNative) {
  toolwriters::AmxWriter w;
  const int top = w.label(), done = w.label();
  // sum = 0; for (i = n; i > 0; --i) sum += i (or identity(i))
  w.publicFunction("loop").op(OP_PROC).op(OP_PUSH_C, {0}).op(OP_PUSH_S, {12});  // frm-4 sum, frm-8 i
  w.bind(top).op(OP_LOAD_S_PRI, {-8}).jump(OP_JZER, done);
  if (withNative) w.op(OP_PUSH_PRI).op(OP_PUSH_C, {4}).native("identity").op(OP_STACK, {8});
  w.op(OP_LOAD_S_ALT, {-4}).op(OP_ADD).op(OP_STOR_S_PRI, {-4}).op(OP_DEC_S, {-8}).jump(OP_JUMP, top);
  w.bind(done).op(OP_LOAD_S_PRI, {-4}).op(OP_STACK, {8}).op(OP_RETN);
  return w.build();
}

void runLoop(benchmark::State& state, bool withNative) {
  const toolwriters::Bytes image = loopImage(withNative);
  AMX amx;
  amx_InitSized(&amx, image.data(), image.size());
  const AMX_NATIVE_INFO natives[] = {{"identity", nIdentity}, {nullptr, nullptr}};
  amx_Register(&amx, natives, -1);
  const cell n = 10000;
  for (auto _ : state) {
    cell r = 0;
    amx_Exec(&amx, &r, 0, 1, n);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

__attribute__((noinline)) cell nativeIdentity(cell v) {
  benchmark::DoNotOptimize(v);
  return v;
}

void nativeLoop(benchmark::State& state, bool withCall) {
  const cell n = 10000;
  for (auto _ : state) {
    volatile cell sum = 0, i = n;
    while (i != 0) {
      sum = sum + (withCall ? nativeIdentity(i) : i);
      i = i - 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_nativeLoop(benchmark::State& state) { nativeLoop(state, false); }
BENCHMARK(BM_nativeLoop);

void BM_nativeLoopWithCall(benchmark::State& state) { nativeLoop(state, true); }
BENCHMARK(BM_nativeLoopWithCall);

void BM_amxLoop(benchmark::State& state) { runLoop(state, false); }
BENCHMARK(BM_amxLoop);

void BM_amxLoopWithNative(benchmark::State& state) { runLoop(state, true); }
BENCHMARK(BM_amxLoopWithNative);

}  // namespace
