#pragma once
// The measurement set's two property sheets, "Measurement Set properties" and "Measurement Set
// Locking", run for the main frame: the sheet is owned by the frame (so every edit marks the set
// modified), its Ok and Apply call the frame's published "UpdateProperties" or "UpdateLock", and the
// frame's guarded reference points at the sheet while it is shown. GUI thread only.
#include "dsp/Mset.h"

#include <QPointer>

class QWidget;
class TSubSetupForm;

// Fills sheet with the rows of the set's properties (or lock) sheet, its caption and update method.
void FillMsetPropertiesSheet(TSubSetupForm &sheet, const mset &set);
void FillMsetLockSheet(TSubSetupForm &sheet, const mset &set);

// Creates the sheet owned by frame, keeps it in sheetRef while it is shown modally, and frees it.
// The properties sheet opens only for an open set.
void RunMsetPropertiesSheet(QWidget *frame, const mset &set, QPointer<TSubSetupForm> &sheetRef);
void RunMsetLockSheet(QWidget *frame, const mset &set, QPointer<TSubSetupForm> &sheetRef);
