/*
 * Words a pass and a run's outcome for display, from their stored fields alone.
 */
#include "core/SweepPass.hpp"

QString SweepPass::source() const {
    const QString name = settings.properties->name();
    // Trimming removes the leading space an empty name would leave.
    return (name + " " + finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))).trimmed();
}

QString SweepOutcome::summary() const {
    // A sweep of one segment has no position worth naming.
    const QString where = segments > 1 ? QStringLiteral(" at segment %1 of %2").arg(segment).arg(segments)
                                       : QString();
    switch (kind) {
    case Kind::Completed:
        return QStringLiteral("Sweep complete");
    case Kind::Stopped:
        return QStringLiteral("Sweep stopped") + where;
    case Kind::Failed:
        return QStringLiteral("Sweep failed") + where;
    }
    return {};
}
