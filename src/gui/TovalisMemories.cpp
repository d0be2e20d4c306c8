// The window's trace memories: storing the sweep on screen, loading and saving them as
// Touchstone files, keeping them for the next start, and what each chart's curve shows of
// data and memory.
#include "core/Errors.hpp"
#include "core/Logging.hpp"
#include "gui/AskFile.hpp"
#include "gui/Charts/CLogMag.hpp"
#include "gui/Tovalis.hpp"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

const char* const MEMORY_FILTER = "Touchstone Files (*.s1p *.s2p);;All files (*.*)";

// Slots count from 0 in the code and from 1 on screen, so slot 0 reads M1.
QString tag(size_t slot) {
    return QStringLiteral("M%1").arg(slot + 1);
}

// What one curve is to draw. With failed set, points is an empty list and note gives the reason;
// otherwise note names the memory or the operation.
struct View {
    DataSnapshot points;
    QString note;
    bool failed = false;
};

// Picks or computes the points for one S11 or S21 curve. The checks run from cheap to costly: data
// alone, empty slot, memory without this trace, then the frequencies. A failure returns an empty
// curve with a reason and is not thrown to the caller.
View memoryView(const TraceMemories& memories, MemoryDisplay display, size_t slot, const DataSnapshot& data,
                bool s21) {
    // Failures share this one empty list, so the curve then gets a real list and not a null
    // pointer.
    static const DataSnapshot none = std::make_shared<const Datapoints>();
    if (display == MemoryDisplay::Data) {
        // The data passes through as it came, null included, whatever the slot holds. The empty
        // note wipes one left by an earlier mode.
        return {data, {}};
    }
    const TraceMemory* memory = memories.at(slot);
    if (memory == nullptr) {
        return {none, tag(slot) + QStringLiteral(" is empty"), true};
    }
    // Both traces are dereferenced without a null test, so a stored memory must carry an empty
    // list, not null, for a trace it lacks.
    const Datapoints& list = s21 ? *memory->s21 : *memory->s11;
    if (list.empty()) {
        return {none, tag(slot) + (s21 ? QStringLiteral(" holds no S21") : QStringLiteral(" holds no S11")),
                true};
    }
    const Datapoints& measured = data ? *data : *none;
    QString note;
    switch (display) {
    case MemoryDisplay::Memory:
        note = tag(slot);
        break;
    case MemoryDisplay::DataOverMemory:
        note = QStringLiteral("Data / ") + tag(slot);
        break;
    case MemoryDisplay::DataMinusMemory:
        note = QStringLiteral("Data \u2212 ") + tag(slot);
        break;
    case MemoryDisplay::Data:
        break;
    }
    const DataSnapshot& snapshot = s21 ? memory->s21 : memory->s11;
    // With nothing measured there are no frequencies to disagree with, so the memory is shown
    // whole. The ratio and the difference still go on to the calculation.
    if (display == MemoryDisplay::Memory && measured.empty()) {
        return {snapshot, note};
    }
    // A first pass under way meets the memory's first points, so that normalisation shows as
    // the sweep comes in.
    Datapoints prefix;
    // With 30 points measured against a memory of 101, prefix takes the memory's first 30. If the
    // data is as long as the memory or longer, prefix stays empty and the whole list is used.
    if (measured.size() < list.size()) {
        prefix.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(measured.size()));
    }
    const Datapoints& memoryPart = measured.size() < list.size() ? prefix : list;
    // The sizes must be compared before std::equal, which is given no end for the memory's range:
    // 101 measured points against 51 stored would read past the end.
    if (display == MemoryDisplay::Memory) {
        // Shown alone too only where it matches the data point for point: the markers sit on
        // the data's points.
        const bool same = memoryPart.size() == measured.size() &&
                          std::equal(measured.begin(), measured.end(), memoryPart.begin(),
                                     [](const Datapoint& a, const Datapoint& b) { return a.freq == b.freq; });
        if (!same) {
            return {none, tag(slot) + QStringLiteral(": other frequencies"), true};
        }
        // A whole memory hands on its stored snapshot without copying points. A prefix is local to
        // this call, so it is copied into a list of its own that outlives the return.
        return {memoryPart.size() == list.size() ? snapshot : std::make_shared<const Datapoints>(memoryPart),
                note};
    }
    // A ValueError from the calculation becomes an empty curve with a note. Charts are refilled
    // after each stored segment of a first pass, so a message box here would come up again and
    // again.
    try {
        return {std::make_shared<const Datapoints>(memory_math(display, measured, memoryPart)), note};
    } catch (const ValueError& e) {
        logger()->debug("{} not shown: {}", note.toStdString(), e.what());
        return {none, tag(slot) + QStringLiteral(": other frequencies"), true};
    }
}

} // namespace

// The folder sits beside the settings file: settings in /a/b/x.ini put the memories in
// /a/b/memories.
QString Tovalis::memoryFolder() const {
    return QFileInfo(settings->fileName()).absolutePath() + QStringLiteral("/memories");
}

// The path depends on the slot and the kind of file alone: slot 0 with S21 gives memory1.s2p. The
// number is what brings a memory back to the same slot.
QString Tovalis::keptMemoryPath(size_t slot, bool twoPort) const {
    return memoryFolder() + QStringLiteral("/memory%1.%2").arg(slot + 1).arg(twoPort ? "s2p" : "s1p");
}

// Each file returns to its own slot, so gaps between used slots survive a restart. The charts are
// refreshed once, after the last slot.
void Tovalis::restoreKeptMemories() {
    for (size_t slot = 0; slot < TraceMemories::CAPACITY; ++slot) {
        // The two-port file is looked for first, and the break below ends the search at the first
        // file that exists, even one that could not be read.
        for (const bool twoPort : {true, false}) {
            const QString path = keptMemoryPath(slot, twoPort);
            if (!QFileInfo::exists(path)) {
                continue;
            }
            // Caught slot by slot, so one unreadable file leaves its own slot unfilled and the
            // others still load.
            try {
                TraceMemory m = load_trace_memory(path);
                memories_.store(slot, std::move(m.name), std::move(m.s11), std::move(m.s21));
            } catch (const std::exception& e) {
                logger()->warn("Memory {} kept from the last run could not be read: {}", slot + 1, e.what());
            }
            break;
        }
    }
    refreshMemories();
}

// Makes the files on disk match the slot, so it must be called after the slot has been stored or
// cleared, not before.
void Tovalis::keepMemory(size_t slot) {
    for (const bool twoPort : {true, false}) {
        // Both names go, since the kind may change: an old memory1.s2p left beside a new
        // memory1.s1p would win at the next start.
        QFile::remove(keptMemoryPath(slot, twoPort));
    }
    const TraceMemory* memory = memories_.at(slot);
    if (memory == nullptr) {
        return;
    }
    try {
        QDir().mkpath(memoryFolder());
        // The extension follows the content, and keptMemoryPath must give the same name here as
        // when restoring.
        save_trace_memory(*memory, keptMemoryPath(slot, !memory->s21->empty()));
    } catch (const std::exception& e) {
        // Not fatal: the memory stays in its slot for this session, and the caller goes on to
        // refresh the charts.
        Logging::logException(*logger(), e, "Memory could not be kept for the next start");
        showWarning(QStringLiteral("Memory not kept"),
                    QStringLiteral("%1 \"%2\" is stored for this session, but could not be kept for the next "
                                   "start:\n\n%3")
                        .arg(tag(slot), memory->name, QString::fromStdString(e.what())));
    }
}

// Returns true only once the sweep is in a slot. Each refusal shows its own warning and leaves the
// memories as they were.
bool Tovalis::storeMemory(QString name) {
    const auto [s11, s21] = currentData();
    if (!s11 || s11->empty()) {
        showWarning(QStringLiteral("No data to store"),
                    QStringLiteral("There is no sweep on screen to store."));
        return false;
    }
    if (shownIncomplete()) {
        showWarning(QStringLiteral("Incomplete sweep"),
                    QStringLiteral("The sweep on screen was stopped before it covered the whole range; "
                                   "only a whole sweep can be stored as a memory."));
        return false;
    }
    const std::optional<size_t> slot = memories_.freeSlot();
    if (!slot) {
        showWarning(QStringLiteral("All memories in use"),
                    QStringLiteral("All four memories hold a sweep. Clear one first (Memory menu)."));
        return false;
    }
    // A name of blanks alone counts as none: in slot 1 it becomes "Memory 2".
    name = name.trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("Memory %1").arg(*slot + 1);
    }
    // A missing S21 is stored as an empty list, because keepMemory and memoryView dereference it
    // unchecked.
    memories_.store(*slot, name, s11, s21 ? s21 : std::make_shared<const Datapoints>());
    logger()->info("Sweep stored as memory {} ({})", *slot + 1, name.toStdString());
    keepMemory(*slot);
    refreshMemories();
    return true;
}

void Tovalis::askStoreMemory() {
    // This slot only numbers the proposed name; storeMemory looks for a free one itself. With all
    // slots full the proposal is "Memory 1", and storeMemory then refuses.
    const std::optional<size_t> slot = memories_.freeSlot();
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Store sweep"), QStringLiteral("Memory name:"),
                              QLineEdit::Normal, QStringLiteral("Memory %1").arg(slot.value_or(0) + 1), &ok);
    // Cancelling stores nothing, while OK on an empty field stores under the default name.
    if (ok) {
        storeMemory(name);
    }
}

// A free slot is sought before the file is read, and the slot is filled only after the read
// succeeds, so a bad file changes nothing.
bool Tovalis::openMemoryFile(const QString& path) {
    const std::optional<size_t> slot = memories_.freeSlot();
    if (!slot) {
        showWarning(QStringLiteral("All memories in use"),
                    QStringLiteral("All four memories hold a sweep. Clear one first (Memory menu)."));
        return false;
    }
    TraceMemory memory;
    try {
        memory = load_trace_memory(path);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Unable to load a memory from ") + path + QStringLiteral(":\n\n") +
                  QString::fromStdString(e.what()));
        return false;
    }
    memories_.store(*slot, memory.name, memory.s11, memory.s21);
    keepMemory(*slot);
    refreshMemories();
    return true;
}

// False means either an empty slot, without a message, or a failed write, which is logged and
// shown.
bool Tovalis::saveMemoryFile(size_t slot, const QString& path) {
    const TraceMemory* memory = memories_.at(slot);
    if (memory == nullptr) {
        return false;
    }
    try {
        save_trace_memory(*memory, path);
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Memory could not be saved");
        showError(QStringLiteral("Error saving %1 to %2:\n\n%3")
                      .arg(tag(slot), path, QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

// The slot is emptied first, so that keepMemory finds nothing there and only removes the files.
void Tovalis::clearMemory(size_t slot) {
    memories_.clear(slot);
    keepMemory(slot);
    // A curve made with it goes back to the data, rather than an empty plot.
    for (Chart* chart : subscribing_charts) {
        if (chart->memorySlot() == slot) {
            chart->setMemoryDisplay(MemoryDisplay::Data, slot);
        }
    }
    refreshMemories();
}

// Hands the memories to the charts and redraws them. Call it after any change to a slot. The lists
// keep an entry for empty slots too, so that an index in them is the slot number.
void Tovalis::refreshMemories() {
    QStringList names;
    std::vector<DataSnapshot> s11;
    std::vector<DataSnapshot> s21;
    for (size_t slot = 0; slot < TraceMemories::CAPACITY; ++slot) {
        const TraceMemory* m = memories_.at(slot);
        names.append(m != nullptr ? m->name : QString());
        s11.push_back(m != nullptr ? m->s11 : nullptr);
        s21.push_back(m != nullptr ? m->s21 : nullptr);
    }
    for (Chart* chart : subscribing_charts) {
        const bool isS21 = s21charts.contains(chart);
        chart->setMemoryTraces(isS21 ? s21 : s11, names);
        // A combined chart needs both traces: the call above gives it one set and this one adds
        // S21.
        if (auto* combined = qobject_cast<CombinedLogMagChart*>(chart)) {
            combined->setMemoryTraces21(s21);
        }
    }
    // These members hold the data before any memory is applied, so each curve is worked out
    // afresh. setChartData assigns them to themselves here, which changes nothing.
    setChartData(chartS11_, chartS21_);
}

// The note is set on each call, even when empty, so a reason such as "M1 is empty" disappears once
// the curve can be drawn.
DataSnapshot Tovalis::chartView(Chart* chart, const DataSnapshot& data, bool s21) const {
    View view = memoryView(memories_, chart->memoryDisplay(), chart->memorySlot(), data, s21);
    chart->setDisplayNote(view.note);
    return view.points;
}

// The two curves share a mode and a slot but are judged apart: a memory without S21 still gives
// its S11 curve, and the note then says "holds no S21".
void Tovalis::setCombinedView(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const {
    const View v11 = memoryView(memories_, chart->memoryDisplay(), chart->memorySlot(), s11, false);
    const View v21 = memoryView(memories_, chart->memoryDisplay(), chart->memorySlot(), s21, true);
    // The first reason a curve is missing, else what both show.
    chart->setDisplayNote(v11.failed || !v21.failed ? v11.note : v21.note);
    setCombinedData(chart, v11.points, v21.points);
}

// Needs menu_bar with its other menus already in place, as the position is counted from them.
void Tovalis::buildMemoryMenu() {
    actionStoreMemory = new QAction(QStringLiteral("&Store sweep ..."), this);
    actionStoreMemory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(actionStoreMemory, &QAction::triggered, this, [this] { askStoreMemory(); });
    // The menu is empty until it is first shown, so the window itself must hold the action for
    // Ctrl+M to work before that.
    addAction(actionStoreMemory);
    // In the menu bar's order, after Sweep.
    memoryMenu = new QMenu(QStringLiteral("&Memory"), menu_bar);
    // Index 2 is the Windows menu, after File at 0 and Sweep at 1, and the new menu goes in front
    // of it.
    menu_bar->insertMenu(menu_bar->actions().value(2), memoryMenu);
    // Built when shown: the slots change.
    connect(memoryMenu, &QMenu::aboutToShow, this, [this] {
        // Clearing deletes actions the menu owns. The store action belongs to the window, so it
        // survives and can be added again.
        memoryMenu->clear();
        memoryMenu->addAction(actionStoreMemory);
        QAction* load = memoryMenu->addAction(QStringLiteral("&Load ..."));
        connect(load, &QAction::triggered, this, [this] {
            const QString path = askOpenFile(*this, QString::fromLatin1(MEMORY_FILTER));
            if (!path.isEmpty()) {
                openMemoryFile(path);
            }
        });
        memoryMenu->addSeparator();
        bool any = false;
        for (size_t slot = 0; slot < TraceMemories::CAPACITY; ++slot) {
            const TraceMemory* m = memories_.at(slot);
            if (m == nullptr) {
                continue;
            }
            any = true;
            QString name = m->name;
            // Qt takes a single & as a mnemonic mark, so "R&D" would lose it; doubled, it is
            // shown.
            name.replace('&', QStringLiteral("&&"));
            QMenu* entry = memoryMenu->addMenu(Chart::memoryIcon(slot),
                                               QStringLiteral("&%1: %2").arg(slot + 1).arg(name));
            // The slot is captured by value and the memory looked up again on the click, so no
            // pointer from the time the menu was built is used.
            connect(entry->addAction(QStringLiteral("Save ...")), &QAction::triggered, this, [this, slot] {
                const TraceMemory* memory = memories_.at(slot);
                if (memory == nullptr) {
                    return;
                }
                // The file type offered follows the content, so a memory with S21 is offered as a
                // two-port file.
                const bool twoPort = !memory->s21->empty();
                const QString path = askSaveFile(*this,
                                                 twoPort ? QStringLiteral("Touchstone 2-Port Files (*.s2p)")
                                                         : QStringLiteral("Touchstone 1-Port Files (*.s1p)"),
                                                 twoPort ? QStringLiteral("s2p") : QStringLiteral("s1p"));
                if (!path.isEmpty()) {
                    saveMemoryFile(slot, path);
                }
            });
            connect(entry->addAction(QStringLiteral("Clear")), &QAction::triggered, this,
                    [this, slot] { clearMemory(slot); });
        }
        if (!any) {
            memoryMenu->addAction(QStringLiteral("No memories"))->setEnabled(false);
        }
    });
}
