#include "sim/board.h"

namespace sim {

namespace {
std::unique_ptr<DebugPort> MakeDebugPort(const SimConfig& cfg, Cpu& cpu, DebugUnit& unit,
                                         Bus& bus) {
    if (ChipGeneration(cfg.chip) == 1) {
        return nullptr;
    }
    return std::make_unique<DebugPort>(cfg, cpu, unit, bus);
}
}  // namespace

Board::Board(const SimConfig& cfg)
    : cfg_(cfg),
      bus_(cfg_, &now_),
      cpu_(cfg_, bus_, &now_),
      unit_(cpu_, bus_),
      debugPort_(MakeDebugPort(cfg_, cpu_, unit_, bus_)),
      tap_(cfg_, debugPort_.get()) {}

}  // namespace sim
