#pragma once
// The main window's tool windows by key. A window registered with a factory is built the
// first time it is asked for, so start-up builds only what it shows; the rest of the program
// reaches every window by its key either way.
//
//     windows.add("about", [this] { return new AboutWindow(*this, this); });   // built on demand
//     windows["file"] = new FileWindow(*this, this);                            // built now
//     QWidget* w = windows.get("about");                                        // built here if needed
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

class WindowRegistry {
public:
    using Factory = std::function<QWidget*()>;

    void add(const QString& key, Factory factory);
    // The slot of a key: assigning registers a window built already; reading builds a
    // registered window first. An unknown key reads as null.
    QWidget*& operator[](const QString& key);
    // The window, built now if it was not yet; null for an unknown key.
    QWidget* get(const QString& key);
    bool contains(const QString& key) const;
    bool isBuilt(const QString& key) const;

private:
    std::map<QString, QWidget*> built_;
    std::map<QString, Factory> factories_;
};
