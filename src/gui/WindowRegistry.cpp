/*
 * Keeps built windows and pending factories in two maps; a key moves from the second to the first
 * when its window is first requested.
 */
#include "gui/WindowRegistry.hpp"

void WindowRegistry::add(const QString& key, Factory factory) {
    factories_[key] = std::move(factory);
}

QWidget*& WindowRegistry::operator[](const QString& key) {
    get(key);
    // For an unknown key this leaves a null entry behind, which is why the lookups test the
    // pointer as well as the key.
    return built_[key];
}

QWidget* WindowRegistry::get(const QString& key) {
    if (const auto it = built_.find(key); it != built_.end() && it->second != nullptr) {
        return it->second;
    }
    const auto factory = factories_.find(key);
    if (factory == factories_.end()) {
        return nullptr;
    }
    // Taken out first: a factory that asks for its own key must not build it twice.
    const Factory make = std::move(factory->second);
    // While the factory runs, its key is in neither map, so a nested get() returns null.
    factories_.erase(factory);
    QWidget* window = make();
    built_[key] = window;
    return window;
}

bool WindowRegistry::contains(const QString& key) const {
    const auto it = built_.find(key);
    return (it != built_.end() && it->second != nullptr) || factories_.count(key) > 0;
}

bool WindowRegistry::isBuilt(const QString& key) const {
    const auto it = built_.find(key);
    return it != built_.end() && it->second != nullptr;
}
