#pragma once
// TProcessingDataForm: the modal "Data Process" dialog. It collects and checks the parameters of one
// operation on an instrument's measurement (dB scaling; sum, difference, product or quotient with an
// overlay or a complex constant; combining or merging with an overlay; the microphone-in-the-box
// correction) and hands them to the instrument's ProcessData, which does the arithmetic. Every
// application stays pending until it is confirmed or undone; closing with one pending asks which.
//
// GUI thread. Every question and message goes through ModalUi(). The instrument is not owned; once it
// has gone the dialog does nothing.
#include "framework/Baseixo_frm.h"
#include "framework/Procparams.h"
#include "platform/Handles.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class TBaseIxoInstrumentForm;

// A channel-A spectrum that a measurement-set file holds, offered as a processing operand.
struct TFileSpectrum
{
    QString setName;                      // the name of the set in the file
    QString instrumentName;               // the Name of the record it comes from
    int binCount = 0;                     // index of the last bin; 0 or less: no bins
    std::vector<float> imaginaryA, realA; // binCount + 1 entries
};

// Reads the spectra of every record of the given kind and subkind in a measurement-set file, in file
// order; nullopt when the file is not a readable set. Changes nothing. The application provides it.
using TSpectrumFileReader =
    std::function<std::optional<std::vector<TFileSpectrum>>(const QString &fileName, int kind, int subkind)>;

class TProcessingDataForm : public TBaseIxoForm
{
    Q_OBJECT

  public:
    // Result codes of an application, besides what ProcessData returns.
    static constexpr int BadParameter = -1;  // a number field that is not a number in range
    static constexpr int BadMemoryData = -2; // no overlay where one is needed, or diameters in wrong order

    // instrument: whose measurement is processed. reader: how "Load from file..." reads a set file;
    // without one that always fails.
    explicit TProcessingDataForm(TBaseIxoInstrumentForm *instrument, TSpectrumFileReader reader = {});
    ~TProcessingDataForm() override;

    // Shows the dialog application-modal and returns when it has been closed. The caller frees it.
    void ShowModal();

    // Checks every parameter of the chosen operation before anything is changed, then backs up the
    // operand overlay (if any), begins the processing and applies it: 0 or ProcessData's result, or
    // BadParameter / BadMemoryData with nothing changed.
    int ApplyProcessing();
    // Adds an overlay for every spectrum of the file that suits the instrument: 0 done, 1 failed (then
    // none of them stays).
    int LoadMemoryFromFile(const QString &fileName);
    // Label and buttons from the instrument's name, title and pending processing.
    void RefreshHeader();
    // The overlay list again: "None", "Load from file..." and the instrument's overlays with spectra.
    void RefillOverlays();
    // The overlay the last application backed up (and Undo restores), 0 when none.
    HWND BackedUpOverlay() const { return backedUp_; }

    // The dialog's handlers, by the names of its resource.
    void FormShow();
    void ComboBox1Change(); // operation
    void ComboBox2Change(); // overlay list
    void ComboBox3Change(); // "Memory data" / "Value"
    void Button1Click();    // Confirm
    void Button2Click();    // Close
    void Button3Click();    // Apply
    void Button4Click();    // Undo
    void Button5Click();    // Start
    void Button6Click();    // Save to mem.
    void Button7Click();    // Calculate

    QLabel *Label1 = nullptr;       // the instrument's name
    QPushButton *Button5 = nullptr; // "Start"
    QPushButton *Button6 = nullptr; // "Save to mem."
    QComboBox *ComboBox1 = nullptr; // "Process type"
    QPushButton *Button3 = nullptr; // "Apply"
    QPushButton *Button1 = nullptr; // "Confirm"
    QPushButton *Button4 = nullptr; // "Undo"
    QPushButton *Button2 = nullptr; // "Close"
    QWidget *PanelDb = nullptr;
    QLineEdit *EditLevel = nullptr; // "Scaling level" [dB]
    QWidget *PanelArithmetic = nullptr;
    QComboBox *ComboBox3 = nullptr; // "Memory data", "Value"
    QWidget *PanelValues = nullptr;
    QLineEdit *EditReal = nullptr;      // "Real value"
    QLineEdit *EditImaginary = nullptr; // "Imaginary value"
    QWidget *PanelCombine = nullptr;
    QLineEdit *EditSmaller = nullptr;     // "Smaller diameter" [mm]
    QLineEdit *EditLarger = nullptr;      // "Larger diameter" [mm]
    QComboBox *ComboBoxScaling = nullptr; // "Apply scaling to": "Measurement", "Memory data"
    QPushButton *Button7 = nullptr;       // "Calculate"
    QWidget *PanelMerge = nullptr;
    QLineEdit *EditMergeFrequency = nullptr; // "Merging freq." [Hz]
    QComboBox *ComboBoxMerge = nullptr;      // "Merging type"
    QWidget *PanelMicBox = nullptr;
    QLineEdit *EditReference = nullptr; // "Reference frequency" [Hz]
    QWidget *PanelMemory = nullptr;
    QComboBox *ComboBox2 = nullptr; // "None", "Load from file...", the overlays

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Key preview: the dialog's keys work whichever control has the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void BuildControls();
    void LoadOverlayFromFile();
    // The listed overlay of the current item that the instrument still holds, else 0.
    HWND ChosenOverlay() const;
    // Puts the backed-up overlay's spectra back, if it still exists, and forgets it.
    void RestoreBackedUp();
    bool Pending() const;
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers, bool released);

    QPointer<TBaseIxoInstrumentForm> instrument_;
    TSpectrumFileReader reader_;
    std::vector<HWND> listed_; // handles of the overlays behind list items 2, 3, ...
    HWND backedUp_ = 0;
    bool shown_ = false;
    QEventLoop *loop_ = nullptr;
};
