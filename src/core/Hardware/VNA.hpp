#pragma once
// Base of every device class: the state the rest of the program reads from a device, and
// the text command protocol of the NanoVNA family (command, echo, reply lines, "ch>").
#include "core/Hardware/MeasuredSegment.hpp"
#include "core/Hardware/Serial.hpp"
#include "core/Version.hpp"

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <spdlog/logger.h>
#include <string>
#include <vector>

// What an instrument can sweep: its frequency range and the points per segment this program
// can ask of it, as the instrument reported them or else as its family documents them, and the
// most segments a sweep of it should sensibly have.
struct FrequencyLimits {
    int64_t minHz;
    int64_t maxHz;
    int minPoints;
    int maxPoints;
    int maxSegments;
    bool operator==(const FrequencyLimits&) const = default;
};
// How `tovalis-cli info` and the sweep settings state limits: "50 kHz - 4.4 GHz" (each end in
// its own unit) and "11 to 1023".
std::string frequency_range_text(int64_t minHz, int64_t maxHz);
std::string points_range_text(const FrequencyLimits& limits);

class VNA {
public:
    // Per empty read of a reply, the text protocol once waited this long after the port's
    // time-out; the reply deadline keeps that measure (retry bound x (wait + time-out)).
    static constexpr double WRITE_WAIT = 0.05;
    // The shell's prompt; no line end follows it.
    static constexpr std::string_view PROMPT = "ch> ";
    // A sweep of more segments than this is most likely a typing error: 1000 segments take
    // about 12 minutes on a NanoVNA-H4 at its default bandwidth.
    static constexpr int SANE_SEGMENTS = 1000;

    // With an open port, reads the version and features and sets the widest bandwidth.
    explicit VNA(std::shared_ptr<Interface> iface);
    virtual ~VNA() = default;
    VNA(const VNA&) = delete;
    VNA& operator=(const VNA&) = delete;

    virtual void connect();
    virtual void disconnect();
    virtual void reconnect();

    // One exchange: the reply lines between the echo and the prompt, read as they arrive. The
    // prompt must come within _max_retries x (wait + the port's time-out) seconds. Throws
    // IoError ("too many retries", port errors) and ValueError (a reply that is not ASCII).
    std::vector<std::string> exec_command(const std::string& command, double wait = WRITE_WAIT);
    // The same exchange, handing each reply line over as soon as it is whole.
    void exec_lines(const std::string& command, const std::function<void(std::string_view)>& onLine,
                    double wait = WRITE_WAIT);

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

    // One measurement of a segment: its frequencies and S11 and S21 of the same sweep, values
    // as the device sent them. progress (may be empty) hears of points as they arrive, on the
    // calling thread. The base reads by the sweep command: range, "frequencies", "data 0" and
    // "data 1" of one pass held by "pause" where the firmware has "pause" and "resume".
    // Throws like exec_command; ValueError for replies of the wrong shape.
    virtual MeasuredSegment measureSegment(int64_t start, int64_t stop, const PointProgress& progress);

    FrequencyLimits limits() const;
    // Takes what the "info" answer tells of the instrument (get_VNA has it from detection).
    virtual void useInfo(std::string_view info);

    // The reply bound of exec_command: empty reads tolerated before "too many retries".
    static int _max_retries(int bandwidth, int datapoints);

    bool dividerBandwidth() const { return dividerMethod_; }
    // Whether the firmware lists "pause" and "resume", so a segment is read from one pass.
    bool holdsPasses() const { return pauseResume_; }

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
    // The reply deadline of exec_command for the current bandwidth and points.
    double replySeconds(double wait) const;
    // "sweep start stop points", remembered as the range the device sweeps.
    void sendSweep(int64_t start, int64_t stop);
    // "frequencies", "data 0" (heard by progress) and "data 1", as the device holds them now.
    MeasuredSegment readLists(const PointProgress& progress);

    std::shared_ptr<spdlog::logger> log_;
    // Words of the reply to "help" of the last read_features.
    std::vector<std::string> helpWords_;
    // The family's documented range (the original NanoVNA's in the base), unless the instrument
    // said otherwise; and the most points per sweep it said it takes (0: it did not say).
    int64_t minHz_ = 50000;
    int64_t maxHz_ = 900000000;
    int reportedMaxPoints_ = 0;

private:
    struct Range {
        int64_t start;
        int64_t stop;
        int points;
        bool operator==(const Range&) const = default;
    };
    // Waits out the pass under way ("data" is answered when it ends) and drops its values.
    void awaitPass();

    bool dividerMethod_ = false;
    bool pauseResume_ = false;
    // The range of the last sweep command (none yet: unknown).
    std::optional<Range> sweptRange_;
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
// The points per sweep an "info" answer of the 1.x firmware states ("[p:401, ..."); 0 if none.
int info_max_points(std::string_view info);
