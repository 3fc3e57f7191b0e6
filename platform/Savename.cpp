/*
 * Asks before a save replaces an existing file whose name differs from the chosen one; any answer
 * but Yes, closing included, refuses.
 */
#include "platform/Savename.h"

#include "platform/Modalui.h"

#include <QFileInfo>

bool MayReplaceGrownName(const QString &title, const QString &chosen, const QString &target)
{
    if (target == chosen || !QFileInfo::exists(target))
        return true;
    const QString question =
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(target).fileName());
    return ModalUi().MessageBox(title, question, IModalUi::YesNo, IModalUi::Warning) == IModalUi::Yes;
}
