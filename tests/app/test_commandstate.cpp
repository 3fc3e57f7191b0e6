/*
 * Checks ComputeCommandStates, which turns a FrameState and an optional InstrumentState into maps
 * of enabled and checked commands plus captions. The first test walks a table of situations and
 * compares the enabled entries that each row lists. The other two look at entries that must be
 * absent from the maps, and at captions, images and check marks. Absence matters throughout: a
 * missing key means the command is left as it is, which differs from an entry holding false.
 */
#include "app/Commandstate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Expect
{
    const char *command;
    bool enabled;
};

struct Case
{
    const char *what;
    FrameState frame;
    // An empty optional means no instrument at all, which is not the same as a default
    // InstrumentState: actStart is expected disabled for the first and enabled for the second.
    std::optional<InstrumentState> active;
    // A partial list: commands left out of a row are not checked for it.
    std::vector<Expect> expected;
};

FrameState Open()
{
    FrameState f;
    f.setOpen = true;
    return f;
}

// Sets the capabilities the table needs but leaves canPrint at its default, so the running row can
// expect actPrint to be disabled. No limit line is set either; tests add one when they need it.
InstrumentState Capable(bool running)
{
    InstrumentState i;
    i.running = running;
    i.canZoom = i.canMemory = i.canProcess = i.canImport = i.canExportData = i.canExportGraph = true;
    i.canLimits = true;
    return i;
}

TEST(CommandStates, FollowTheSetAndTheActiveInstrument)
{
    InstrumentState withLimits = Capable(false);
    withLimits.hasUpperLimit = true;
    // Copied after hasUpperLimit is set, so the two states differ only in running.
    InstrumentState runningWithLimits = withLimits;
    runningWithLimits.running = true;
    // Running on purpose: actPrint must stay enabled during a measurement, unlike actOptions or
    // actZoomIn.
    InstrumentState printerOnly;
    printerOnly.running = true;
    printerOnly.canPrint = true;
    InstrumentState graphOnly;
    graphOnly.canExportGraph = true;

    // Copy commands depend on the source line, delete commands on their own line. With only an
    // upper limit, actCopyToLowerLimit and actDeleteUpperLimit are enabled, while
    // actCopyToUpperLimit and actDeleteLowerLimit are not.
    const std::vector<Case> cases = {
        {"no set, no instrument",
         FrameState{},
         std::nullopt,
         {{"actNew", true}, {"actOpen", true}, {"actSave", false}, {"actSaveas", false}, {"actCloseAll", false},
          {"actMeasurementSetProperties", false}, {"actMeasurementSetLockUnlock", false}, {"actStart", false},
          {"actStop", false}, {"actPrint", false}, {"actOverallControl", false}, {"actStartAll", false},
          {"actAnalyzer", false}, {"actThieleSmall", false}, {"actSequence", false}, {"actOptions", true},
          {"actDevice", true}, {"actInfo", true}, {"actSequenceOperatorPanel", true}, {"actSequenceEditor", true}}},
        {"open set, no instrument",
         Open(),
         std::nullopt,
         {{"actSave", true}, {"actCloseAll", true}, {"actMeasurementSetLockUnlock", true}, {"actStartAll", true},
          {"actStopAll", true}, {"actSinusoidal", true}, {"actImpulse", true}, {"actMisc", true},
          {"actSpl", true}, {"actStart", false}, {"actLimitTools", false}, {"actMemory", false}}},
        {"idle instrument without capabilities",
         Open(),
         InstrumentState{},
         {{"actStart", true}, {"actStop", false}, {"actZoomIn", false}, {"actExport", false}, {"actPrint", false},
          {"actUpperLimit", false}, {"actOptions", true}, {"actInfo", true}}},
        {"running instrument",
         Open(),
         Capable(true),
         {{"actStart", false}, {"actStop", true}, {"actOptions", false}, {"actDevice", false}, {"actInfo", false},
          {"actZoomIn", false}, {"actMemory", false}, {"actDataProcess", false}, {"actImportData", false},
          {"actExport", false}, {"actExportData", false}, {"actUpperLimit", false}, {"actLimitTools", false},
          {"actPrint", false}}},
        {"idle capable instrument without limit lines",
         Open(),
         Capable(false),
         {{"actZoomIn", true}, {"actZoomOut", true}, {"actMemory", true}, {"actDataProcess", true},
          {"actImportData", true}, {"actExport", true}, {"actExportGraph", true}, {"actUpperLimit", true},
          {"actLowerLimit", true}, {"actLimitTools", false}, {"actCopyToLowerLimit", false},
          {"actDeleteLowerLimit", false}}},
        {"upper limit line only",
         Open(),
         withLimits,
         {{"actLimitTools", true}, {"actNewUpperLimit", true}, {"actNewLowerLimit", true},
          {"actCopyToLowerLimit", true}, {"actDeleteUpperLimit", true}, {"actCopyToUpperLimit", false},
          {"actDeleteLowerLimit", false}}},
        {"limit tools stay while running",
         Open(),
         runningWithLimits,
         {{"actLimitTools", true}, {"actUpperLimit", false}, {"actLowerLimit", false}}},
        {"print follows only the capability", Open(), printerOnly, {{"actPrint", true}, {"actStop", true}}},
        {"graph export alone opens Export",
         Open(),
         graphOnly,
         {{"actExport", true}, {"actExportGraph", true}, {"actExportData", false}}},
    };
    for (const Case &c : cases) {
        const CommandStates s = ComputeCommandStates(c.frame, c.active);
        for (const Expect &e : c.expected) {
            const QString name = QString::fromLatin1(e.command);
            // value() returns false for a missing key, which would satisfy a row expecting false,
            // so presence is checked first. A failure here ends the whole test, including the
            // remaining rows.
            ASSERT_TRUE(s.enabled.contains(name)) << c.what << ": " << e.command;
            EXPECT_EQ(s.enabled.value(name), e.enabled) << c.what << ": " << e.command;
        }
    }
}

TEST(CommandStates, ItemsOfADisabledParentKeepTheirState)
{
    // Without limits the copy and delete items are not touched: only their parents close.
    const CommandStates s = ComputeCommandStates(Open(), InstrumentState{});
    // Uses contains() because value() would give false both for a missing entry and for a disabled
    // one.
    EXPECT_FALSE(s.enabled.contains(QStringLiteral("actCopyToLowerLimit")));
    EXPECT_FALSE(s.enabled.contains(QStringLiteral("actNewUpperLimit")));
    EXPECT_FALSE(s.limitToolsCaption.has_value());
}

TEST(CommandStates, CaptionsAndCheckMarks)
{
    FrameState locked = Open();
    locked.setLocked = true;
    locked.statusBarVisible = false;
    // Disables actSequenceOperatorPanel, which the table expects enabled for a default FrameState.
    locked.hasOperatorPanel = true;
    const CommandStates l = ComputeCommandStates(locked, std::nullopt);
    EXPECT_EQ(l.lockCaption, QStringLiteral("Unlock"));
    // The default of true makes a missing entry fail, so only a stored false passes.
    EXPECT_FALSE(l.checked.value(QStringLiteral("actViewStatusBar"), true));
    EXPECT_FALSE(l.checked.contains(QStringLiteral("actViewProperties")));
    EXPECT_FALSE(l.enabled.value(QStringLiteral("actSequenceOperatorPanel")));
    EXPECT_EQ(ComputeCommandStates(Open(), std::nullopt).lockCaption, QStringLiteral("Lock"));

    // The set is left unopened, so the check mark has to come from the window flags alone.
    FrameState withWindow;
    withWindow.hasPropertyWindow = true;
    withWindow.propertyWindowShown = true;
    EXPECT_TRUE(ComputeCommandStates(withWindow, std::nullopt).checked.value(QStringLiteral("actViewProperties")));

    struct Tool
    {
        int tool;
        const char *caption;
        int image;
        const char *checkedItem;
    };
    // The image is the tool number plus 17, so tool 0 gives 17 and tool 3 gives 20.
    for (const Tool t : {Tool{0, "Select", 17, "actLimitSelect"}, Tool{1, "Draw", 18, "actLimitDraw"},
                         Tool{2, "Erase", 19, "actLimitEraser"}, Tool{3, "Move", 20, "actLimitMove"}}) {
        InstrumentState i = Capable(false);
        // One limit line is enough to make the limit tools available; without any, no caption is
        // expected.
        i.hasLowerLimit = true;
        i.limitTool = t.tool;
        // Mode 2 checks actLimitModeEdit and stores an explicit false for actLimitModeHide.
        i.limitDisplayMode = 2;
        const CommandStates s = ComputeCommandStates(Open(), i);
        // An empty optional never equals a string, so a missing caption fails here without being
        // dereferenced.
        EXPECT_EQ(s.limitToolsCaption, QString::fromLatin1(t.caption));
        EXPECT_EQ(s.limitToolsImage, t.image);
        EXPECT_TRUE(s.checked.value(QString::fromLatin1(t.checkedItem)));
        EXPECT_TRUE(s.checked.value(QStringLiteral("actLimitModeEdit")));
        EXPECT_FALSE(s.checked.value(QStringLiteral("actLimitModeHide"), true));
    }
    InstrumentState odd = Capable(false);
    // Keeps the limit tools available, so the missing caption below is due to tool 7 and not to a
    // lack of limits.
    odd.hasUpperLimit = true;
    odd.limitTool = 7;
    // Outside the known modes, so no mode item gets an entry, just as tool 7 gives none to the
    // tool items.
    odd.limitDisplayMode = -1;
    const CommandStates s = ComputeCommandStates(Open(), odd);
    EXPECT_FALSE(s.limitToolsCaption.has_value()) << "an unknown tool moves nothing";
    EXPECT_FALSE(s.checked.contains(QStringLiteral("actLimitSelect")));
    EXPECT_FALSE(s.checked.contains(QStringLiteral("actLimitModeShow")));
}

} // namespace
