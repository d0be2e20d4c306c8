#pragma once
// The NanoVNA V2 binary register protocol: register file, continuous sweep and value FIFO.
#include "sim/SimProtocol.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

class V2Sim : public SimProtocol {
public:
    static constexpr size_t RECORD_SIZE = 32;
    static constexpr size_t FIFO_DEPTH = 127;

    explicit V2Sim(const SimOptions& options);

    void feed(const uint8_t* data, size_t size, SimChannel& channel) override;
    void tick(SimChannel& channel) override;
    int wakeAfterMs() const override;

private:
    using Clock = std::chrono::steady_clock;

    void process(SimChannel& channel);
    bool reply(SimChannel& channel, std::string bytes);
    void serveFifo(SimChannel& channel);
    void produce();
    void restartSweep();
    std::string makeRecord(uint64_t recordIndex);
    uint64_t reg(size_t addr, size_t width) const;
    void setReg(size_t addr, size_t width, uint64_t value);
    int points() const;
    int valuesPerFrequency() const;
    void publish();

    SimOptions options_;
    SimMeasurer measurer_;
    bool oddFirstPoint_; // firmware 1.0.1 and older: point 0 reports a wrong S21
    std::array<uint8_t, 256> regs_{};
    std::vector<uint8_t> input_;
    std::deque<std::string> fifo_;
    int pendingRecords_ = 0;
    uint64_t position_ = 0; // next record of the pass to measure
    Clock::time_point lastProduce_;
    double carry_ = 0.0;
    int commandsRun_ = 0;
    int fifoReadsHalved_ = 0; // of the halfFifoReads fault
    SimFaults faultsNow_;
};
