#include "tools/writers/sample/vehicle_pieces.h"

#include "tools/writers/sample/fx_pieces.h"

namespace toolwriters {

ModelWriter wheelModel(float radius) {
  ModelWriter w(1);
  boxChunk(w, 0, {0.0f, 0.0f, 0.0f}, {8.0f, radius, radius});
  return w;
}

// The body sits with its origin at the centre of mass: a narrow chassis
// between the wheels, a cab at the rear and a hood reaching to the front
// (forward is -y).
ModelWriter tractorModel() {
  ModelWriter w(3);
  boxChunk(w, 0, {0.0f, 0.0f, 0.0f}, {24.0f, 105.0f, 10.0f});
  boxChunk(w, 1, {0.0f, 50.0f, 36.0f}, {28.0f, 28.0f, 26.0f});
  boxChunk(w, 2, {0.0f, -55.0f, 18.0f}, {20.0f, 42.0f, 10.0f});
  return w;
}

ModelWriter turretModel() {
  ModelWriter w(2);
  boxChunk(w, 0, {0.0f, 0.0f, 6.0f}, {10.0f, 10.0f, 6.0f});
  boxChunk(w, 1, {0.0f, -22.0f, 8.0f}, {2.5f, 20.0f, 2.5f});
  return w;
}

ModelWriter boatModel() {
  ModelWriter w(2);
  boxChunk(w, 0, {0.0f, 0.0f, 4.0f}, {50.0f, 110.0f, 12.0f});
  boxChunk(w, 1, {0.0f, 70.0f, 24.0f}, {20.0f, 20.0f, 10.0f});
  return w;
}

std::optional<Bytes> vehiclePieceResource(const std::string& piece) {
  if (piece == "tractor") return tractorModel().build();
  if (piece == "wheelfrnt") return wheelModel(24.0f).build();
  if (piece == "wheelbk") return wheelModel(30.0f).build();
  if (piece == "turret") return turretModel().build();
  if (piece == "boat") return boatModel().build();
  return std::nullopt;
}

}  // namespace toolwriters
