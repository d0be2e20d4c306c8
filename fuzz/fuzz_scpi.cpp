// Command lines from remote-control clients: parsed, then carried out on a backend of fixed
// data, as the server does with whatever arrives on its port.
#include "core/Errors.hpp"
#include "remote/ScpiExecutor.hpp"
#include "remote/ScpiParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class FixedBackend : public RemoteBackend {
public:
    std::vector<std::string> devices() override { return {"/dev/ttyACM0"}; }
    void connectDevice(const std::string& port) override {
        if (!port.empty() && port != "/dev/ttyACM0") {
            throw IoError("no instrument on " + port);
        }
        connected_ = true;
    }
    void disconnectDevice() override { connected_ = false; }
    std::optional<Device> device() const override {
        return connected_ ? std::optional<Device>(Device{"NanoVNA", "/dev/ttyACM0", "1.0"}) : std::nullopt;
    }
    Limits limits() const override { return {50000, 900000000, 1010, 1000, 1000, 0, 0}; }
    Settings settings() const override { return settings_; }
    Settings applySettings(const Settings& wanted) override {
        // What the server hands over is already sane.
        check(wanted.start >= 0 && wanted.stop >= wanted.start && wanted.points > 0 && wanted.bandwidth > 0 &&
              wanted.averages > 0);
        settings_ = wanted;
        return settings_;
    }
    // As the real backends do: the defaults are a sweep the instrument can make.
    void resetSettings() override { settings_ = DEFAULTS; }
    void run() override { running_ = connected_; }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }
    void setSingle(bool single) override { single_ = single; }
    bool single() const override { return single_; }
    bool finished() const override { return !running_; }
    int averagingLevel() const override { return 1; }
    Traces traces() const override { return traces_; }
    bool loadCalibration(const std::string&) override { return false; }
    void saveCalibration(const std::string&) override { throw IoError("read-only"); }
    CalibrationKind calibration() const override { return CalibrationKind::None; }
    void resetCalibration() override {}

private:
    bool connected_ = true;
    bool running_ = false;
    bool single_ = false;
    static constexpr Settings DEFAULTS{1000000, 30000000, 101, 1000, 1, 0, false};
    Settings settings_ = DEFAULTS;
    Traces traces_{std::make_shared<Datapoints>(Datapoints{{1000000, 0.5, -0.5}, {2000000, 0.0, 0.0}}),
                   std::make_shared<Datapoints>(Datapoints{{1000000, 1.0, 0.0}, {2000000, 0.25, 0.25}})};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FixedBackend backend;
    ScpiExecutor executor(backend);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // One line after the other, as the session splits them.
    while (!input.empty()) {
        const size_t lf = input.find('\n');
        const std::string_view line = input.substr(0, lf);
        input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
        for (const Scpi::ParsedCommand& command : Scpi::parseLine(line)) {
            check((command.spec == nullptr) == (command.failure != Scpi::Failure::None));
            if (command.spec != nullptr) {
                check(command.args.size() <= command.spec->params.size() ||
                      command.spec->params.back().repeated);
            }
            const auto reply = executor.execute(command);
            // A reply is one line, but for the Touchstone file, and only queries reply.
            if (reply) {
                check(command.spec != nullptr && command.spec->query);
                check(reply->find('\n') == std::string::npos ||
                      command.spec->header == "VNA:TRACe:TOUCHSTONE");
            }
        }
    }
    return 0;
}
