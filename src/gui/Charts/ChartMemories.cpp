// Trace memories on a chart: the memories drawn under the data, the menu that chooses what
// the curve shows of data and memory, and the note that says it.
#include "gui/Charts/Chart.hpp"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPixmap>
#include <array>

namespace {

// The text is UTF-8 and is read back with fromUtf8, because the minus sign of the last choice lies
// outside ASCII.
struct DisplayChoice {
    MemoryDisplay display;
    const char* text;
};

constexpr std::array<DisplayChoice, 4> DISPLAY_CHOICES{{
    {MemoryDisplay::Data, "Data"},
    {MemoryDisplay::Memory, "Memory"},
    {MemoryDisplay::DataOverMemory, "Data / Memory"},
    {MemoryDisplay::DataMinusMemory, "Data \u2212 Memory"},
}};

// A slot counts as stored when it has a non-empty name and lies within the traces. The snapshot
// itself is not tested, so a memory whose snapshot is null can still be chosen. The size of the
// names is checked before they are indexed.
bool stored(const std::vector<DataSnapshot>& traces, const QStringList& names, size_t slot) {
    return slot < static_cast<size_t>(names.size()) && !names[static_cast<qsizetype>(slot)].isEmpty() &&
           slot < traces.size();
}

} // namespace

QIcon Chart::memoryIcon(size_t slot) {
    QPixmap swatch(12, 12);
    swatch.fill(memoryColor(slot));
    return QIcon(swatch);
}

QColor Chart::memoryColor(size_t slot) {
    // Apart from the default sweep, reference and marker colours, and from each other.
    static const std::array<QColor, TraceMemories::CAPACITY> colors{
        QColor(0, 150, 136), QColor(230, 120, 0), QColor(140, 80, 200), QColor(150, 100, 60)};
    // The modulo lets a slot beyond the capacity start again at the first colour instead of
    // reading past the array.
    return colors[slot % colors.size()];
}

// Both lists are indexed by the same slot, so they are replaced together; stored() copes with
// different lengths.
void Chart::setMemoryTraces(std::vector<DataSnapshot> traces, QStringList names) {
    memoryTraces_ = std::move(traces);
    memoryNames_ = std::move(names);
    update();
}

// Emits no signal itself. The menu handlers emit memoryDisplayChosen after calling it, so a change
// made from code is not announced as a user's choice.
void Chart::setMemoryDisplay(MemoryDisplay display, size_t slot) {
    memoryDisplay_ = display;
    memorySlot_ = slot;
    update();
}

void Chart::setDisplayNote(const QString& note) {
    displayNote_ = note;
    update();
}

void Chart::forEachOverlay(
    const std::function<void(const Datapoints&, const QColor&, const QColor&)>& draw) const {
    if (memoryDisplay_ != MemoryDisplay::Data) {
        return; // the curve is no longer in the terms of the reference or the memories
    }
    if (!reference().empty()) {
        draw(reference(), referenceColor_, secondaryReferenceColor_);
    }
    for (size_t slot = 0; slot < memoryTraces_.size(); ++slot) {
        // Null is tested before the dereference, and an empty list is skipped, so draw is handed
        // at least one point.
        if (memoryTraces_[slot] && !memoryTraces_[slot]->empty()) {
            const QColor color = memoryColor(slot);
            // A memory has one colour per slot, so the colour of its second curve is derived by
            // darkening the first.
            draw(*memoryTraces_[slot], color, color.darker(140));
        }
    }
}

void Chart::addBaseActions(QMenu* menu, bool withMemory) {
    if (withMemory) {
        addMemoryMenu(menu);
    }
    menu->addSeparator();
    menu->addAction(saveImageAction_);
    menu->addAction(popoutAction_);
}

void Chart::addMemoryMenu(QMenu* menu) {
    QMenu* memoryMenu = menu->addMenu(QStringLiteral("Memory"));
    // Built when shown: memories come and go while the menu lives.
    connect(memoryMenu, &QMenu::aboutToShow, this, [this, memoryMenu] {
        // Without this, each opening would append another set of items to the previous ones.
        memoryMenu->clear();
        bool any = false;
        for (size_t slot = 0; slot < TraceMemories::CAPACITY; ++slot) {
            any = any || stored(memoryTraces_, memoryNames_, slot);
        }
        auto* displays = new QActionGroup(memoryMenu);
        for (const DisplayChoice& choice : DISPLAY_CHOICES) {
            QAction* a = memoryMenu->addAction(QString::fromUtf8(choice.text));
            a->setCheckable(true);
            a->setChecked(memoryDisplay_ == choice.display);
            // Data needs no memory; the other choices stay disabled until some slot is stored.
            a->setEnabled(choice.display == MemoryDisplay::Data || any);
            displays->addAction(a);
            const MemoryDisplay display = choice.display;
            connect(a, &QAction::triggered, this, [this, display] {
                size_t slot = memorySlot_;
                // Keeps the current slot if it is stored, otherwise tries the slots from 0
                // upwards. With slot 2 chosen but only slot 1 stored, it steps to 0, then to 1 and
                // stops.
                for (size_t s = 0; s < TraceMemories::CAPACITY && !stored(memoryTraces_, memoryNames_, slot);
                     ++s) {
                    slot = s;
                }
                setMemoryDisplay(display, slot);
                // Emitted after the state is set, so a receiver already reads the new display and
                // slot from the chart.
                emit memoryDisplayChosen(this);
            });
        }
        if (!any) {
            return;
        }
        memoryMenu->addSeparator();
        auto* slotChoices = new QActionGroup(memoryMenu);
        for (size_t slot = 0; slot < TraceMemories::CAPACITY; ++slot) {
            if (!stored(memoryTraces_, memoryNames_, slot)) {
                continue;
            }
            // Labels count from one, so slot 0 reads M1. The name is filled in last, which leaves
            // a percent sign inside it untouched.
            QAction* a = memoryMenu->addAction(
                memoryIcon(slot),
                QStringLiteral("M%1: %2").arg(slot + 1).arg(memoryNames_[static_cast<qsizetype>(slot)]));
            a->setCheckable(true);
            a->setChecked(memorySlot_ == slot);
            slotChoices->addAction(a);
            // Changes the slot but not the display. While the curve shows Data, the choice is kept
            // for a later switch to one of the memory displays.
            connect(a, &QAction::triggered, this, [this, slot] {
                setMemoryDisplay(memoryDisplay_, slot);
                emit memoryDisplayChosen(this);
            });
        }
    });
}
