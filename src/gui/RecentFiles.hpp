#pragma once
// The Touchstone files opened or saved last, newest first, kept in the settings between runs.
#include <QSettings>
#include <QString>
#include <QStringList>

class RecentFiles {
public:
    static constexpr const char* KEY = "RecentFiles";
    static constexpr int LIMIT = 8;

    explicit RecentFiles(QSettings& settings)
        : settings_(settings) {}

    // Newest first; a malformed or overlong stored list is read as far as it makes sense.
    QStringList files() const;
    // Moves the file to the top (absolute path), dropping the oldest beyond the limit.
    void add(const QString& path);
    void remove(const QString& path);

private:
    void store(const QStringList& files);
    QSettings& settings_;
};
