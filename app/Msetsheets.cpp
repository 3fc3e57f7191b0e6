/*
 * Each sheet is built in two steps: the rows for the set are copied into a form, then the form
 * runs modally under the frame. Filling is separate from running, so a sheet can also be filled
 * without being shown. The set is read only while filling; committed edits return through the
 * method named in UpdateMethodName.
 */
#include "app/Msetsheets.h"

#include "app/Msetproperties.h"
#include "framework/Subsetup_frm.h"

#include <functional>
#include <memory>

namespace {

void Fill(TSubSetupForm &sheet, const QList<PropertySheetRow> &rows, const QString &caption, const QString &method)
{
    sheet.setWindowTitle(caption);
    // Descriptors and values are parallel lists, so both are emptied and refilled together.
    sheet.PropertyRows.clear();
    sheet.PropertyValues.clear();
    for (const PropertySheetRow &row : rows) {
        sheet.PropertyRows.append(row.descriptor);
        sheet.PropertyValues.append(row.value);
    }
    sheet.UpdateMethodName = method;
}

void Run(QWidget *frame, QPointer<TSubSetupForm> &sheetRef, const std::function<void(TSubSetupForm &)> &fill)
{
    auto sheet = std::make_unique<TSubSetupForm>(frame);
    fill(*sheet);
    // Set before the modal loop, so the frame can reach the sheet from the update method; it
    // clears itself when the sheet is deleted.
    sheetRef = sheet.get();
    QPointer<TSubSetupForm> guard(sheet.get());
    sheet->ShowModal();
    // The frame may have gone with the sheet as its child while the sheet was shown.
    if (!guard)
        (void)sheet.release();
}

}  // namespace

void FillMsetPropertiesSheet(TSubSetupForm &sheet, const mset &set)
{
    Fill(sheet, MsetPropertyRows(set), QStringLiteral("Measurement Set properties"), QStringLiteral("UpdateProperties"));
}

void FillMsetLockSheet(TSubSetupForm &sheet, const mset &set)
{
    Fill(sheet, MsetLockRows(set), QStringLiteral("Measurement Set Locking"), QStringLiteral("UpdateLock"));
}

void RunMsetPropertiesSheet(QWidget *frame, const mset &set, QPointer<TSubSetupForm> &sheetRef)
{
    if (!set.isOpen)
        return;
    Run(frame, sheetRef, [&set](TSubSetupForm &sheet) { FillMsetPropertiesSheet(sheet, set); });
}

void RunMsetLockSheet(QWidget *frame, const mset &set, QPointer<TSubSetupForm> &sheetRef)
{
    Run(frame, sheetRef, [&set](TSubSetupForm &sheet) { FillMsetLockSheet(sheet, set); });
}
