#include "core/TDRPlan.hpp"

#include "core/Logging.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// FFTW's own wisdom for one transform is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t MAX_WISDOM_BYTES = std::uintmax_t{64} * 1024;

auto logger() {
    return Logging::get("TDR");
}

// Never destroyed: a background measurement may still hold it while the process ends.
std::mutex& plannerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::atomic<fftw_plan> active{nullptr};
std::atomic<bool> isMeasured{false};

// Plans are made on arrays of the alignment every caller uses; the arrays are freed at once.
fftw_plan makePlan(unsigned flags) {
    fftw_complex* in = fftw_alloc_complex(TDRPlan::LENGTH);
    fftw_complex* out = fftw_alloc_complex(TDRPlan::LENGTH);
    fftw_plan plan = fftw_plan_dft_1d(TDRPlan::LENGTH, in, out, FFTW_BACKWARD, flags);
    fftw_free(in);
    fftw_free(out);
    return plan;
}

// With the planner lock held. Replaced plans stay alive (another thread may be executing
// one) and listed, so that nothing is lost track of.
void install(fftw_plan plan, bool measuredPlan) {
    if (fftw_plan previous = active.exchange(plan)) {
        static auto* retired = new std::vector<fftw_plan>;
        retired->push_back(previous);
    }
    isMeasured.store(measuredPlan);
}

bool writeWisdom(const std::string& path) {
    char* text = nullptr;
    {
        const std::lock_guard lock(plannerLock());
        text = fftw_export_wisdom_to_string();
    }
    if (text == nullptr) {
        return false;
    }
    const std::string wisdom(text);
    std::free(text); // NOLINT(cppcoreguidelines-no-malloc): FFTW allocates it with malloc
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    const std::filesystem::path temporary = target.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << wisdom;
        file.flush();
        if (!file) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace

namespace TDRPlan {

fftw_plan current() {
    if (fftw_plan plan = active.load()) {
        return plan;
    }
    const std::lock_guard lock(plannerLock());
    if (fftw_plan plan = active.load()) {
        return plan;
    }
    fftw_plan plan = makePlan(FFTW_ESTIMATE);
    install(plan, false);
    return plan;
}

bool loadWisdom(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > MAX_WISDOM_BYTES) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        return false;
    }
    const std::lock_guard lock(plannerLock());
    if (fftw_import_wisdom_from_string(text.str().c_str()) == 0) {
        logger()->debug("Unusable FFTW wisdom in {}", path);
        return false;
    }
    fftw_plan plan = makePlan(FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (plan == nullptr) {
        return false;
    }
    install(plan, true);
    return true;
}

bool measure(const std::string& path) {
    {
        const std::lock_guard lock(plannerLock());
        if (!isMeasured.load()) {
            install(makePlan(FFTW_MEASURE), true);
        }
    }
    if (path.empty()) {
        return true;
    }
    return writeWisdom(path);
}

void measureInBackground(const std::string& path) {
    // The quick plan first, so that no computation waits for the planner lock meanwhile.
    current();
    // Detached: planning cannot be interrupted, and the program must not wait for it on exit.
    std::thread([path] {
        if (loadWisdom(path)) {
            return;
        }
        measure(path);
    }).detach();
}

bool measured() {
    return isMeasured.load();
}

fftw_plan planFor(int length, int sign) {
    // Few lengths ever occur (powers of two of sweep sizes): a plan each, kept for good.
    static auto* plans = new std::map<std::pair<int, int>, fftw_plan>;
    const std::lock_guard lock(plannerLock());
    fftw_plan& plan = (*plans)[{length, sign}];
    if (plan == nullptr) {
        fftw_complex* in = fftw_alloc_complex(static_cast<size_t>(length));
        fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(length));
        plan = fftw_plan_dft_1d(length, in, out, sign, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
    }
    return plan;
}

} // namespace TDRPlan
