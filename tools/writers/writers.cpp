// Fixture and sample-disc writers live beside this file; each format has its
// own source. This unit only anchors the library when no writer exists yet.
namespace toolwriters {
int libraryVersion() { return 1; }
}  // namespace toolwriters
