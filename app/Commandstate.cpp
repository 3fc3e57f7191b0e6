/*
 * Works out the command states in layers. The first layer depends on the frame alone and greys the
 * instrument commands; the second, reached when a child is active, overwrites the entries that
 * child's state and abilities affect. Each write replaces an earlier one for the same name, so the
 * order of the statements decides the result.
 */
#include "app/Commandstate.h"

#include <initializer_list>

namespace {

void Set(CommandStates &s, std::initializer_list<const char *> names, bool enabled)
{
    for (const char *name : names)
        s.enabled.insert(QString::fromLatin1(name), enabled);
}

// The settings commands that wait while the active instrument measures, and why, as their tooltips
// say when they are grey.
const struct
{
    const char *name;
    const char *reason;
} WaitForStop[] = {
    {"actOptions", "Options: not while the instrument measures. Stop it to change the options."},
    {"actDevice",
     "Device: not while the instrument measures. Stop it to set up or calibrate the audio devices."},
    {"actInfo", "Info: not while the instrument measures. Stop it to see the program information."},
};

} // namespace

CommandStates ComputeCommandStates(const FrameState &frame, const std::optional<InstrumentState> &active)
{
    CommandStates s;
    const bool open = frame.setOpen;

    Set(s, {"actNew", "actOpen"}, true);
    Set(s, {"actSave", "actSaveas", "actCloseAll", "actMeasurementSetProperties", "actMeasurementSetLockUnlock"},
        open);
    // The caption names what a click would do, so a locked set offers Unlock.
    s.lockCaption = frame.setLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock");
    Set(s,
        {"actPrint", "actStart", "actStop", "actZoomIn", "actZoomOut", "actExport", "actDataProcess",
         "actImportData", "actExportData", "actExportGraph", "actLimitTools", "actMemory", "actUpperLimit",
         "actLowerLimit"},
        false);
    Set(s, {"actOverallControl", "actStartAll", "actStopAll"}, open);
    Set(s,
        {"actSinusoidal", "actImpulse", "actAnalyzer", "actOscilloscope", "actMeter", "actSignal", "actMisc",
         "actSequence", "actThieleSmall", "actPolarity", "actSpl"},
        open);
    s.checked.insert(QStringLiteral("actViewStatusBar"), frame.statusBarVisible);
    // With no property window there is no entry at all, rather than an unchecked one.
    if (frame.hasPropertyWindow)
        s.checked.insert(QStringLiteral("actViewProperties"), frame.propertyWindowShown);
    Set(s, {"actSequenceOperatorPanel"}, !frame.hasOperatorPanel);
    Set(s, {"actSequenceEditor"}, !frame.hasSequenceEditor);
    Set(s, {"actOptions", "actDevice", "actInfo"}, true);
    // The empty texts clear a reason left on the actions by an earlier measurement.
    for (const auto &[name, reason] : WaitForStop)
        s.hints.insert(QString::fromLatin1(name), QString());

    if (!active)
        return s;

    const InstrumentState &i = *active;
    const bool idle = !i.running;
    Set(s, {"actStart"}, idle);
    Set(s, {"actStop"}, i.running);
    // These three names must match the WaitForStop table, or a grey command would lack its
    // explanation.
    Set(s, {"actOptions", "actDevice", "actInfo"}, idle);
    if (i.running) {
        for (const auto &[name, reason] : WaitForStop)
            s.hints.insert(QString::fromLatin1(name), QString::fromLatin1(reason));
    }
    if (i.canZoom)
        Set(s, {"actZoomIn", "actZoomOut"}, idle);
    if (i.canMemory)
        Set(s, {"actMemory"}, idle);
    if (i.canProcess)
        Set(s, {"actDataProcess"}, idle);
    if (i.canImport)
        Set(s, {"actImportData"}, idle);
    // Either export ability enables actExport. Both calls pass the same value, so the second can't
    // undo the first.
    if (i.canExportData)
        Set(s, {"actExport", "actExportData"}, idle);
    if (i.canExportGraph)
        Set(s, {"actExport", "actExportGraph"}, idle);
    // Printing doesn't depend on idle, so it stays available during a measurement.
    Set(s, {"actPrint"}, i.canPrint);

    if (!i.canLimits)
        return s;
    Set(s, {"actLimitTools", "actUpperLimit", "actLowerLimit"}, idle);
    if (i.hasUpperLimit || i.hasLowerLimit) {
        // The tools stay reachable while measuring, so a line can be edited on a running instrument.
        Set(s, {"actLimitTools", "actNewUpperLimit", "actNewLowerLimit"}, true);
        // Copying to the lower limit needs an upper line as its source, and the reverse holds
        // below.
        Set(s, {"actCopyToLowerLimit", "actDeleteUpperLimit"}, i.hasUpperLimit);
        Set(s, {"actCopyToUpperLimit", "actDeleteLowerLimit"}, i.hasLowerLimit);
        static const char *const modes[3] = {"actLimitModeHide", "actLimitModeShow", "actLimitModeEdit"};
        if (i.limitDisplayMode >= 0 && i.limitDisplayMode < 3) {
            for (int m = 0; m < 3; ++m)
                s.checked.insert(QString::fromLatin1(modes[m]), m == i.limitDisplayMode);
        }
        static const char *const tools[4] = {"actLimitSelect", "actLimitDraw", "actLimitEraser", "actLimitMove"};
        static const char *const captions[4] = {"Select", "Draw", "Erase", "Move"};
        // An unknown tool writes no checks, caption or picture, and the test also guards the array
        // index. Tool 2 checks actLimitEraser and gives the caption Erase and image 19.
        if (i.limitTool >= 0 && i.limitTool < 4) {
            for (int t = 0; t < 4; ++t)
                s.checked.insert(QString::fromLatin1(tools[t]), t == i.limitTool);
            s.limitToolsCaption = QString::fromLatin1(captions[i.limitTool]);
            s.limitToolsImage = 17 + i.limitTool;
        }
    } else {
        // With no limit line, this turns actLimitTools off again even when idle enabled it above.
        Set(s, {"actLimitTools", "actCopyToLowerLimit", "actDeleteUpperLimit", "actCopyToUpperLimit",
                "actDeleteLowerLimit"},
            false);
    }
    return s;
}
