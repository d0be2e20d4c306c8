/*
 * Asks for file names to open or save and remembers the folder of the last choice in the settings.
 * Both functions use a replacement from app.fileDialogs if one is set, otherwise a Qt dialog that
 * starts in lastFolder(). Either way the answer passes through remembered().
 */
#include "gui/AskFile.hpp"

#include "gui/Tovalis.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const char* const FOLDER_KEY = "LastFileFolder";

// Where the last file chosen in any of the program's dialogs lies; empty once it has gone.
QString lastFolder(const Tovalis& app) {
    const QString folder = app.settings->value(FOLDER_KEY).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// Hands the name back unchanged. A cancelled dialog gives an empty name and leaves the stored
// folder alone; "/a/b/x.csv" stores "/a/b".
QString remembered(Tovalis& app, const QString& chosen) {
    if (!chosen.isEmpty()) {
        app.settings->setValue(FOLDER_KEY, QFileInfo(chosen).absolutePath());
    }
    return chosen;
}

} // namespace

QString askOpenFile(Tovalis& app, const QString& filter) {
    if (app.fileDialogs.open) {
        return remembered(app, app.fileDialogs.open(&app, filter));
    }
    return remembered(app, QFileDialog::getOpenFileName(&app, QString(), lastFolder(app), filter));
}

QString askSaveFile(Tovalis& app, const QString& filter, const QString& suffix) {
    if (app.fileDialogs.save) {
        return remembered(app, app.fileDialogs.save(&app, filter, suffix));
    }
    QFileDialog dialog(&app);
    if (const QString folder = lastFolder(app); !folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilter(filter);
    // A name typed without suffix gets the one of the chosen form ("CSV Files (*.csv)" gives csv).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix](const QString& chosen) {
                         // Matches a single suffix in brackets. "(*.*)" or a list such as "(*.a
                         // *.b)" does not match, so the caller's suffix applies again.
                         static const QRegularExpression pattern(QStringLiteral(R"(\(\*\.(\w+)\))"));
                         const QRegularExpressionMatch match = pattern.match(chosen);
                         dialog.setDefaultSuffix(match.hasMatch() ? match.captured(1) : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList names = dialog.selectedFiles();
    return remembered(app, names.isEmpty() ? QString() : names.first());
}
