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
      unitV1_(cpu_, bus_),
      debugPort_(MakeDebugPort(cfg_, cpu_, unit_, bus_)),
      debugPortV1_(ChipGeneration(cfg_.chip) == 1
                       ? std::make_unique<DebugPortV1>(cpu_, unitV1_, bus_)
                       : nullptr),
      tap_(cfg_, debugPort_ ? static_cast<DebugPortBase*>(debugPort_.get()) : debugPortV1_.get()),
      chain_(cfg_, tap_) {
    if (cfg_.loggerLinesPerSecond != 0) {
        logger_ = std::make_unique<Logger>(bus_, cfg_.loggerAddress, cfg_.loggerLinesPerSecond);
        logger_->Init();
        cpu_.logger = logger_.get();
    }
}

}  // namespace sim
