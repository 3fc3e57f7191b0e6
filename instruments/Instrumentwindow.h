#pragma once
// Chores every instrument class shares: becoming a visible MDI child of the main frame with its
// stored settings and placement, the caption "Name - Title", the starting state of the frequency-
// response instruments, the start-mode choices a class offers, and the modal run of the two
// dialog-like forms (sequence editor, calibration dialog). GUI thread only.
#include <QRect>
#include <QSize>
#include <QString>

class QObject;
class QWidget;
class TBaseIxoInstrumentForm;

// Adds form to the MDI area of its owner (the main frame) and shows it. The size and window state
// come from the registry section's "LastWidth", "LastHeight" and "LastState" (no section: the
// given size, normal state). Without an MDI area to join (no owner) the form is shown as a window
// of its own.
void ShowAsMdiChild(TBaseIxoInstrumentForm *form, const QString &placementSection, int width, int height);

// Where window stands when it is neither minimised nor maximised: its geometry now, or, while it is
// minimised or maximised, the one it had before and returns to when restored. For the MDI
// sub-windows ShowAsMdiChild makes and for top-level windows; any other window gives its geometry.
QRect NormalGeometry(const QWidget *window);

// Writes the form's window as ShowAsMdiChild reads it: "LastWidth" and "LastHeight" of the window it
// stands in (its MDI sub-window), where it returns to when restored, and "LastState" 0 normal,
// 1 minimised, 2 maximised.
void SaveWindowPlacement(const TBaseIxoInstrumentForm *form, const QString &placementSection);

// The largest size a restored window takes: the work area of all screens together, but never less
// than 1024 x 768 (harmless anywhere; the window system places such a window on a smaller screen).
// Sizes from the settings and from set files pass through RestoredSize or RestoredGeometry, so that a
// damaged file cannot make a window, and the plot buffers that follow its size, of any size.
QSize WorkspaceSize();
// A stored size cut to WorkspaceSize (negative sizes become 0).
QSize RestoredSize(const QSize &stored);
// A stored placement: its size as RestoredSize, its position within +-32767.
QRect RestoredGeometry(int left, int top, int width, int height);

// An instrument's answer to WM_CHILDACTIVATE: its MDI sub-window becomes the active one.
void ActivateMdiChild(TBaseIxoInstrumentForm *form);
// WM_SHOW_PROPERTIES with the form to its property window, when it has one.
void ShowOwnProperties(TBaseIxoInstrumentForm *form);
// From now on the form's properties are shown whenever its MDI sub-window becomes the active one.
void ShowPropertiesWhenActivated(TBaseIxoInstrumentForm *form);

// Sets the window caption to the component name, " - " and the Title.
void UpdateCaption(TBaseIxoInstrumentForm *form);

// The end of every instrument constructor: the form's own stored settings (LoadSettings of the
// default section), the caption, and ShowAsMdiChild with the given placement section and size.
void OpenInstrumentWindow(TBaseIxoInstrumentForm *form, const QString &placementSection, int width,
                          int height);

// The starting state the frequency-response instruments (swept sine, impulse response) share:
// both devices, every plot command, Detached start, a log frequency axis 10 .. 20000 Hz with
// magnitude and phase, the level, SPL, phase and impedance ranges, and 20 degrees Celsius.
void SetResponseMeasurementDefaults(TBaseIxoInstrumentForm *form);

// The choices of the form's "Start Mode" property row, as comma text ("Normal,Detached,Immediate,"),
// taken from the class's "StartModeChoices" class info; empty for a class without start modes.
QString StartModeChoices(const QObject *form);

// Shows window as an application-modal window and returns when it has been closed (hidden).
// The caller still owns and frees it.
void RunModal(QWidget *window);
