/*
 * Finds the runs of sweep points whose VSWR is under a limit and builds display rows from them.
 * analyse_vswr computes the VSWR list, has vswr_sections cut it into runs, reduces those to the
 * best few when there are too many, and writes a group of rows for each run kept. analyse_magloop
 * does the same with a cap of one, then derives a Q figure and the next sweep range from the
 * remaining dip. Sections hold sweep indices, so they have meaning only together with the sweep
 * they came from.
 */
#include "core/Analysis/VswrAnalysis.hpp"

#include "core/Analysis/Searches.hpp"
#include "core/Formatting.hpp"
#include "core/Logging.hpp"

#include <algorithm>
#include <cmath>

std::vector<VswrSection> vswr_sections(std::span<const double> vswr, double limit) {
    std::vector<VswrSection> sections;
    bool inSection = false;
    VswrSection current;
    // The empty test keeps size() - 1 from wrapping round to a huge count. With limit 1.5, the
    // values 2.0, 1.4, 1.2, 1.3, 1.8, 1.1 give one section, {1, 2, 3}; index 5 is not scanned.
    const size_t scanned = vswr.empty() ? 0 : vswr.size() - 1;
    for (size_t k = 0; k < scanned; ++k) {
        const int i = static_cast<int>(k);
        if (vswr[k] < limit) {
            if (!inSection) {
                current = {i, i, i};
                inSection = true;
            } else if (vswr[k] < vswr[static_cast<size_t>(current.lowest)]) {
                current.lowest = i;
            }
            current.end = i;
        } else if (inSection) {
            sections.push_back(current);
            inSection = false;
        }
    }
    // A run that lasts to the final scanned point has met no higher value to close it.
    if (inSection) {
        sections.push_back(current);
    }
    Logging::get("Analysis")->debug("Found {} sections under {:f} threshold", sections.size(), limit);
    return sections;
}

namespace {

std::string frequencyText(int64_t hz) {
    return format_frequency(static_cast<double>(hz));
}

// The n sections with the lowest minima, best first (the lower frequency among equals).
std::vector<VswrSection> lowestSections(std::vector<VswrSection> left, const std::vector<double>& vswr,
                                        size_t n) {
    std::vector<VswrSection> kept;
    while (kept.size() < n && !left.empty()) {
        // min_element returns the first of equals and erase keeps the rest in order, so ties go to
        // the section that came first.
        const auto best =
            std::min_element(left.begin(), left.end(), [&](const VswrSection& a, const VswrSection& b) {
                return vswr[static_cast<size_t>(a.lowest)] < vswr[static_cast<size_t>(b.lowest)];
            });
        kept.push_back(*best);
        left.erase(best);
    }
    return kept;
}

} // namespace

VswrReport analyse_vswr(const Datapoints& s11, double limit, int maxDipsShown) {
    std::vector<double> vswr;
    vswr.reserve(s11.size());
    for (const Datapoint& p : s11) {
        vswr.push_back(p.vswr());
    }
    VswrReport report;
    std::vector<VswrSection> sections = vswr_sections(vswr, limit);
    const auto n = static_cast<size_t>(std::max(maxDipsShown, 0));
    if (sections.size() > n) {
        report.rows.push_back(
            {ResultRow::Kind::BoldText, {}, "More than " + std::to_string(n) + " dips found. Lowest shown."});
        sections = lowestSections(std::move(sections), vswr, n);
    }
    // Taken after the reduction, so minimums and the rows describe the same dips.
    report.minimums = sections;
    if (sections.empty()) {
        report.rows.push_back({ResultRow::Kind::Text,
                               {},
                               "No areas found with VSWR below " + up_to_decimals_text(limit, 2) + "."});
        return report;
    }
    auto field = [&report](const char* caption, std::string text) {
        report.rows.push_back({ResultRow::Kind::Field, caption, std::move(text)});
    };
    for (const VswrSection& s : sections) {
        const int64_t fStart = s11[static_cast<size_t>(s.start)].freq;
        const int64_t fEnd = s11[static_cast<size_t>(s.end)].freq;
        const int64_t fLowest = s11[static_cast<size_t>(s.lowest)].freq;
        if (s.start != s.end) {
            field("Start", frequencyText(fStart));
            field("Minimum", frequencyText(fLowest) + " (" +
                                 up_to_decimals_text(vswr[static_cast<size_t>(s.lowest)], 2) + ")");
            field("End", frequencyText(fEnd));
            field("Span", frequencyText(fEnd - fStart));
        } else {
            field("Low spot", frequencyText(fStart));
        }
        report.rows.push_back({ResultRow::Kind::Line, {}, {}});
    }
    // Drops the separator after the last section. The early return above ensures there is a row to
    // remove.
    report.rows.pop_back();
    return report;
}

MagLoopReport analyse_magloop(const Datapoints& s11, double limit) {
    MagLoopReport report;
    report.vswr = analyse_vswr(s11, limit, MAGLOOP_MAX_DIPS_SHOWN);
    if (report.vswr.minimums.empty()) {
        return report;
    }
    // With a cap of one, the front is the best dip whether or not the list had to be reduced.
    const VswrSection& dip = report.vswr.minimums.front();
    const int64_t fStart = s11[static_cast<size_t>(dip.start)].freq;
    const int64_t fEnd = s11[static_cast<size_t>(dip.end)].freq;
    // Tested on frequencies rather than indices, which also keeps a zero width out of the
    // division.
    if (fEnd > fStart) {
        // Frequency of the minimum over the width of the dip: 7,025,000 Hz in a dip from 7,000,000
        // to 7,050,000 Hz gives 140.5, cut to 140.
        const double q = static_cast<double>(s11[static_cast<size_t>(dip.lowest)].freq) /
                         static_cast<double>(fEnd - fStart);
        report.q = static_cast<int64_t>(std::trunc(q));
        report.vswr.rows.push_back({ResultRow::Kind::Field, "Q", std::to_string(*report.q)});
        report.sweepRange = {fStart, fEnd};
    } else {
        // A dip of one point (or of one frequency read twice): widen around it, never below 0 Hz.
        report.sweepRange = {std::max<int64_t>(fStart - MAGLOOP_BANDWIDTH, 0), fStart + MAGLOOP_BANDWIDTH};
    }
    return report;
}
