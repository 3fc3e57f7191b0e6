// Which ribbon commands are enabled and checked, as a pure function of the measurement set, the main
// frame and the active instrument. The main frame applies the result to its actions; a command that is
// not named in the result keeps its state.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

struct FrameState
{
    bool setOpen = false;
    bool setLocked = false;
    bool statusBarVisible = true;
    bool hasOperatorPanel = false;
    bool hasSequenceEditor = false;
    // Property window: exists, and whether it counts as shown (visible itself or through its dock site).
    bool hasPropertyWindow = false;
    bool propertyWindowShown = false;
};

// What the active MDI child tells about itself.
struct InstrumentState
{
    bool running = false;
    bool canZoom = false;
    bool canMemory = false;
    bool canProcess = false;
    bool canImport = false;
    bool canExportData = false;
    bool canExportGraph = false;
    bool canLimits = false;
    bool canPrint = false;
    bool hasUpperLimit = false; // limit line id 1
    bool hasLowerLimit = false; // limit line id 2
    int limitTool = 0;          // 0 Select, 1 Draw, 2 Eraser, 3 Move
    int limitDisplayMode = 0;   // 0 Hide, 1 Show, 2 Edit
};

struct CommandStates
{
    QHash<QString, bool> enabled; // by action name
    QHash<QString, bool> checked;
    QString lockCaption;          // "Lock" or "Unlock"
    // Tooltips that depend on the state, by action name: why a command is grey, or the empty text
    // for the command's own tooltip.
    QHash<QString, QString> hints;
    // Set when the limit tool names a known tool: the "Tools" button's caption and picture.
    std::optional<QString> limitToolsCaption;
    std::optional<int> limitToolsImage;
};

// active: the active MDI child's state, or nothing when no child is active.
CommandStates ComputeCommandStates(const FrameState &frame, const std::optional<InstrumentState> &active);
