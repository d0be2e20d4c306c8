/*
 * Measures one sweep segment through the VNA and turns several reads into one averaged result,
 * with three nested loops. readAveraged collects the reads and checks the stop flag before each;
 * it calls readWhole, which repeats a measurement whose lists do not fit together; that calls
 * readSegment, which repeats one whose values rejection refuses. Each readWhole attempt starts
 * readSegment with a fresh retry count, so one read can cost up to 3 · 10 = 30 measurements.
 * Failures leave as exceptions, while a stop request gives an empty optional.
 */
#include "core/SegmentReader.hpp"

#include "core/Errors.hpp"
#include "core/Hardware/Serial.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numeric>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("SweepWorker");
    return log;
}

constexpr double PLAUSIBLE_LIMIT = 9.5;

// Needs at least one read, and all reads as long as the first, since front() sets the point count
// and read[k] is not bounds-checked. readAveraged ensures both before calling.
std::vector<Complex> meanOf(const SegmentReads& reads) {
    std::vector<Complex> mean(reads.front().size());
    for (size_t k = 0; k < mean.size(); ++k) {
        double re = 0;
        double im = 0;
        for (const auto& read : reads) {
            re += read[k].real();
            im += read[k].imag();
        }
        mean[k] = {re / static_cast<double>(reads.size()), im / static_cast<double>(reads.size())};
    }
    return mean;
}

// Written so that NaN, which compares false with everything, counts as implausible.
bool plausible(Complex value) {
    return std::abs(value.real()) <= PLAUSIBLE_LIMIT && std::abs(value.imag()) <= PLAUSIBLE_LIMIT;
}

} // namespace

DataLine parse_data_line(std::string_view line, bool validate) {
    const std::optional<Complex> value = parse_value_pair(line);
    if (!value) {
        return {DataLine::Status::NotANumber, {}};
    }
    // An implausible value is still handed back, so the caller can report it; text that is not a
    // number leaves only a default value.
    if (validate && !plausible(*value)) {
        return {DataLine::Status::Implausible, *value};
    }
    return {DataLine::Status::Ok, *value};
}

// Each point picks its own survivors, so a row of the result is not one device read but the r-th
// nearest value of every point. Values 1, 1.2 and 5 with count 1: the mean is 2.4, the distances
// are 1.4, 1.2 and 2.6, so 5 is dropped and the rows hold 1.2, then 1.
SegmentReads truncate(const SegmentReads& values, int count) {
    // Signed arithmetic, so a count above the number of reads gives a negative keep for the check
    // below instead of wrapping to a huge size.
    const int keep = static_cast<int>(values.size()) - count;
    logger()->debug("Truncating from {} values to {}", values.size(), keep);
    if (count < 1 || keep < 1) {
        logger()->debug("Not doing illegal truncate");
        return values;
    }
    const size_t points = values.front().size();
    SegmentReads kept(static_cast<size_t>(keep), std::vector<Complex>(points));
    std::vector<size_t> order(values.size());
    std::vector<double> distance(values.size());
    for (size_t k = 0; k < points; ++k) {
        Complex mean{0, 0};
        for (const auto& read : values) {
            mean += read[k];
        }
        mean /= static_cast<double>(values.size());
        for (size_t r = 0; r < values.size(); ++r) {
            distance[r] = std::abs(mean - values[r][k]);
        }
        // Refilled for every point, because the sort below left the order of the previous point
        // here; with it, equal distances favour the earlier read.
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return distance[a] < distance[b]; });
        for (size_t r = 0; r < kept.size(); ++r) {
            kept[r][k] = values[order[r]][k];
        }
    }
    return kept;
}

SegmentReader::SegmentReader(VNA& vna, const std::atomic<bool>& stopRequest)
    : vna_(vna)
    , stopRequest_(stopRequest) {}

std::optional<SegmentReader::Segment> SegmentReader::readAveraged(int64_t start, int64_t stop, int averages,
                                                                  int discard) {
    logger()->debug("Reading from {} to {}. Averaging {} values", start, stop, averages);
    SegmentReads reads11;
    SegmentReads reads21;
    std::vector<int64_t> freqs;
    for (int i = 1; i <= averages; ++i) {
        // Tested only before a read starts: a stop that arrives during the last read no longer
        // discards the segment.
        if (stopRequest_) {
            logger()->debug("Stopping averaging as signalled.");
            if (averages > 1) {
                logger()->warn("Stop during average. Discarding sweep result.");
            }
            return std::nullopt;
        }
        logger()->debug("Reading average no {} / {}", i, averages);
        Segment read = readWhole(start, stop);
        // Point by point averaging needs every read on the same frequencies.
        if (!freqs.empty() && read.frequencies != freqs) {
            throw IncompleteReply(fmt::format("The device changed its frequencies between averaged reads "
                                              "({} and {} points)",
                                              freqs.size(), read.frequencies.size()));
        }
        freqs = std::move(read.frequencies);
        reads11.push_back(std::move(read.values11));
        reads21.push_back(std::move(read.values21));
        if (onRead) {
            onRead(i, averages);
        }
    }
    // Reached when averages is below 1 and the loop never ran; meanOf must not see an empty list.
    if (reads11.empty()) {
        throw IoError("Invalid data during swwep");
    }
    // S11 and S21 are truncated independently, so a point may drop different reads in each. With 3
    // reads and a discard of 3 nothing would remain, so truncate returns all 3 and all are
    // averaged.
    if (discard > 0 && averages > 1) {
        logger()->debug("Truncating {} values by {}", reads11.size(), discard);
        reads11 = truncate(reads11, discard);
        reads21 = truncate(reads21, discard);
    }
    logger()->debug("Averaging {} values", reads11.size());
    return Segment{std::move(freqs), meanOf(reads11), meanOf(reads21)};
}

SegmentReader::Segment SegmentReader::readWhole(int64_t start, int64_t stop) {
    for (int attempt = 1;; ++attempt) {
        MeasuredSegment read = readSegment(start, stop);
        const size_t n = read.frequencies.size();
        // An expected count of 0 skips only the comparison with the points asked for; the lists
        // must still be filled and equally long.
        if (n > 0 && read.s11.size() == n && read.s21.size() == n &&
            (read.expected == 0 || n == read.expected)) {
            return {std::move(read.frequencies), std::move(read.s11), std::move(read.s21)};
        }
        std::string what = fmt::format("The device sent {} frequencies, {} S11 values and {} S21 values", n,
                                       read.s11.size(), read.s21.size());
        if (read.expected != 0 && n != read.expected) {
            what += fmt::format(" for a segment of {} points", read.expected);
        }
        logger()->debug("No valid data during this run");
        // Checked before the warning, so "reading the segment again" is logged only when another
        // attempt really follows.
        if (attempt >= SEGMENT_TRIES) {
            throw IncompleteReply(fmt::format("{} (read {} times).", what, attempt));
        }
        logger()->warn("{}; reading the segment again", what);
    }
}

MeasuredSegment SegmentReader::readSegment(int64_t start, int64_t stop) {
    int retries = 0;
    while (true) {
        logger()->debug("Setting sweep range to {} to {}", start, stop);
        MeasuredSegment read = vna_.measureSegment(start, stop, onPoints);
        logger()->debug("Read {} frequencies, {} and {} values", read.frequencies.size(), read.s11.size(),
                        read.s21.size());
        const std::string which = rejection(read);
        if (which.empty()) {
            return read;
        }
        logger()->debug("Re-reading {}", which);
        // The pause comes before the count is examined, so it also precedes the reconnect and the
        // final failure.
        sleep_seconds(REREAD_WAIT);
        ++retries;
        // Equality rather than >= makes the reconnect happen once per call; rejections six to ten
        // are then measured after it.
        if (retries == 5) {
            logger()->error("Tried and failed to read {} {} times.", which, retries);
            logger()->debug("trying to reconnect");
            vna_.reconnect();
        }
        if (retries >= 10) {
            logger()->critical("Tried and failed to read {} {} times. Giving up.", which, retries);
            throw IoError("Failed reading " + which + " " + std::to_string(retries) +
                          " times.\nData outside expected valid ranges, or in an unexpected format.\n\n"
                          "You can disable data validation on thedevice settings screen.");
        }
    }
}

// Unreadable values reject a read even with validation off; the plausibility check runs only when
// none were found.
std::string SegmentReader::rejection(const MeasuredSegment& read) const {
    const auto name = [](int parameter) {
        return parameter == 0 ? std::string("data 0") : std::string("data 1");
    };
    int first = -1;
    for (const MeasuredSegment::Unreadable& value : read.unreadable) {
        logger()->error("An exception occurred reading {}: {}", name(value.parameter),
                        "ValueError: could not convert string to float: " + value.text);
        // The lowest parameter is reported, not the first one met: parameters 1, then 0, give
        // "data 0". The loop goes on so that each unreadable text is logged.
        if (first < 0 || value.parameter < first) {
            first = value.parameter;
        }
    }
    if (first >= 0) {
        return name(first);
    }
    if (!vna_.validateInput) {
        return {};
    }
    for (int parameter = 0; parameter < 2; ++parameter) {
        for (const Complex& value : parameter == 0 ? read.s11 : read.s21) {
            if (!plausible(value)) {
                logger()->warn("Got a non plausible data value: ({} {})", shortest_double(value.real()),
                               shortest_double(value.imag()));
                // Leaves at the first implausible value, S11 before S21, so a bad read logs one
                // such warning rather than one per point.
                return name(parameter);
            }
        }
    }
    return {};
}
