#pragma once
// Base of every device class: the state the rest of the program reads from a device, and
// the text command protocol of the NanoVNA family (command, echo, reply lines, "ch>").
#include "core/Hardware/Serial.hpp"
#include "core/Version.hpp"

#include <QImage>
#include <atomic>
#include <memory>
#include <set>
#include <spdlog/logger.h>
#include <string>
#include <vector>

class VNA {
public:
    // Seconds waited after a command is written before its reply is read.
    static constexpr double WRITE_WAIT = 0.05;

    // With an open port, reads the version and features and sets the widest bandwidth.
    explicit VNA(std::shared_ptr<Interface> iface);
    virtual ~VNA() = default;
    VNA(const VNA&) = delete;
    VNA& operator=(const VNA&) = delete;

    virtual void connect();
    virtual void disconnect();
    virtual void reconnect();

    // One exchange: the reply lines between the echo and the prompt. Throws IoError
    // ("too many retries", port errors) and ValueError (a reply that is not ASCII).
    std::vector<std::string> exec_command(const std::string& command, double wait = WRITE_WAIT);

    virtual void read_features();
    virtual std::vector<int> get_bandwidths();
    virtual void set_bandwidth(int bandwidth);
    virtual std::vector<int64_t> readFrequencies();
    virtual void resetSweep(int64_t start, int64_t stop);
    bool connected() const;
    const std::set<std::string>& getFeatures() const { return features; }
    virtual std::string getCalibration();
    virtual QImage getScreenshot();
    virtual void flushSerialBuffers();
    virtual std::string readFirmware();
    virtual std::vector<std::string> readValues(const std::string& value);
    virtual Version readVersion();
    virtual void setSweep(int64_t start, int64_t stop);

    // The reply bound of exec_command: empty reads tolerated before "too many retries".
    static int _max_retries(int bandwidth, int datapoints);

    bool dividerBandwidth() const { return dividerMethod_; }

    std::shared_ptr<Interface> serial;
    std::string name = "VNA";
    std::vector<int> valid_datapoints{101, 51, 11};
    Version version{"0.0.0"};
    std::set<std::string> features;
    // Written by the user-interface thread, read by the sweep task.
    std::atomic<bool> validateInput{false};
    std::atomic<int> datapoints{101};
    std::atomic<int> bandwidth{1000};

protected:
    struct Deferred {};
    // For subclasses: sets the fields only; the subclass constructor runs initialize() so
    // that its own overrides take part.
    VNA(std::shared_ptr<Interface> iface, Deferred);
    void initialize();

    std::shared_ptr<spdlog::logger> log_;

private:
    bool dividerMethod_ = false;
};

// (Hz offered, value sent) of devices that take a divider instead of a bandwidth.
struct DividerBandwidth {
    int hz;
    int divider;
};
inline constexpr DividerBandwidth DIVIDER_BANDWIDTHS[] = {{10, 181}, {33, 58},  {100, 19},
                                                          {333, 5},  {1000, 1}, {2000, 0}};

// Whole reply texts joined with a separator.
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator);
// The bandwidths listed in a reply such as "usage: bandwidth {10|100|1000}"; [1000] when the
// reply lists none or a piece is not a whole number.
std::vector<int> parse_bandwidth_usage(const std::string& reply);
// A decimal whole number (optional sign); ValueError otherwise.
int64_t parse_whole_number(std::string_view text);
// Throws ValueError naming the first byte outside ASCII.
void check_ascii(std::string_view text);
// Leading and trailing white space removed.
std::string_view strip(std::string_view text);
