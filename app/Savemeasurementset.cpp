/*
 * Turns the live main frame into set-file bytes on disk. GatherSetFile takes one snapshot of the
 * header and instrument windows, and SaveMeasurementSet tries that snapshot in memory before
 * writing it. The frame's own file name and modified flag change last, after the write has
 * succeeded.
 */
#include "app/Savemeasurementset.h"

#include "app/Instrumentrecords.h"
#include "app/Ixo_frm.h"
#include "app/Setfile.h"
#include "framework/Baseixoinstr_frm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <variant>

SetFile GatherSetFile(TIxoForm &frame)
{
    SetFile set;
    set.header = frame.Mset;
    const bool withOverlays = frame.Mset.saveMemoryData == 1;
    for (QMdiSubWindow *child : frame.MdiArea()->subWindowList(QMdiArea::StackingOrder)) {
        // The cast gives null for a child with no widget or another kind of widget.
        auto *form = qobject_cast<TBaseIxoInstrumentForm *>(child->widget());
        if (!form || form->IsShutDown())
            continue;
        if (std::optional<SetInstrument> record = InstrumentRecord(*form, withOverlays))
            set.instruments.push_back(std::move(*record));
    }
    return set;
}

bool SaveMeasurementSet(TIxoForm &frame, const QString &fileName, QString *error)
{
    const QString target = WithSetFileExtension(fileName);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SetFile set = GatherSetFile(frame);
    // A set holding something the file cannot keep is refused here rather than written unreadable.
    bool saved = false;
    if (const auto refused = Decode(Encode(set)); std::holds_alternative<SetFileError>(refused)) {
        if (error)
            *error = QStringLiteral("The set holds what a set file cannot keep (%1).")
                         .arg(QString::fromUtf8(std::get<SetFileError>(refused).reason));
    } else {
        // Encodes the same const set a second time; the trial bytes are not kept.
        saved = WriteSetFile(target, set, error);
    }
    // Neither branch returns early, so this one call balances the override cursor on success and
    // failure alike.
    QApplication::restoreOverrideCursor();
    if (!saved)
        return false;
    frame.Mset.fileName = target;
    frame.Mset.modified = false;
    return true;
}
