#pragma once
// The text shell of the NanoVNA family and the AVNA: echo, line handling, prompt and commands.
#include "sim/SimProtocol.hpp"
#include "sim/SimSweep.hpp"

#include <string>
#include <vector>

class TextShellSim : public SimProtocol {
public:
    explicit TextShellSim(const SimOptions& options);

    void begin(SimChannel& channel) override;
    void feed(const uint8_t* data, size_t size, SimChannel& channel) override;

private:
    enum class Line { Original, OneX, F, Avna };

    // A command's output and how it follows the measurement that made it.
    struct Reply {
        Reply() = default;
        Reply(std::string bytes, bool isBinary = false)
            : text(std::move(bytes))
            , binary(isBinary) {}
        std::string text;
        bool binary = false;
        size_t lead = 0;               // bytes sent before measuring starts (a binary header)
        std::vector<size_t> pointEnds; // where each point's bytes end
    };

    void endLine(SimChannel& channel);
    void execute(const std::string& line, SimChannel& channel);
    Reply run(const std::vector<std::string>& args, const SimFaults& faults);
    // Sends the reply; with a timing model and a fresh measurement, each point's bytes once
    // the point is measured.
    void sendPaced(const Reply& reply, size_t measured, SimChannel& channel);

    std::string cmdInfo() const;
    std::string cmdHelp() const;
    std::string cmdSweep(const std::vector<std::string>& args);
    Reply cmdScan(const std::vector<std::string>& args, const SimFaults& faults, bool binary);
    Reply cmdData(const std::vector<std::string>& args, const SimFaults& faults);
    std::string cmdFrequencies(const SimFaults& faults) const;
    std::string cmdBandwidth(const std::vector<std::string>& args, const SimFaults& faults);
    std::string cmdCal(const std::vector<std::string>& args);

    double faultyValue(double v, size_t index, bool first, const SimFaults& faults) const;
    std::string valueText(double v, size_t index, bool first, const SimFaults& faults) const;
    std::string calText() const;
    void publish();

    SimOptions options_;
    Line line_;
    size_t bufferSize_;
    SimSweep sweep_;

    std::string lineBuf_;  // what the firmware's buffer holds
    std::string received_; // every printable byte of the line
    std::string echo_;     // echo bytes not sent yet
    int commandsRun_ = 0;

    size_t measuredNow_ = 0; // points measured fresh by the command being run
    int bandwidth_ = -1;
    unsigned calFlags_ = 0;
};
