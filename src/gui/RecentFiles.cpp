/*
 * Keeps a newest-first list of paths under one settings key; each change reads the list through
 * files(), edits that copy and writes it back whole.
 */
#include "gui/RecentFiles.hpp"

#include <QFileInfo>

QStringList RecentFiles::files() const {
    const QVariant stored = settings_.value(KEY);
    QStringList files;
    for (const QString& entry : stored.toStringList()) {
        if (!entry.trimmed().isEmpty() && !files.contains(entry) && files.size() < LIMIT) {
            files.append(entry);
        }
    }
    return files;
}

void RecentFiles::add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = files();
    // Taken out before it is put on top, so no path appears twice: a, b, c with c added becomes c,
    // a, b.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > LIMIT) {
        list.removeLast();
    }
    store(list);
}

void RecentFiles::remove(const QString& path) {
    QStringList list = files();
    list.removeAll(path);
    store(list);
}

void RecentFiles::store(const QStringList& files) {
    settings_.setValue(KEY, files);
    settings_.sync();
}
