#pragma once
// TPropertyRow: one row of the property inspector, a 22-pixel strip with the row's caption on the
// left and the editor its PropertyType asks for on the right (taller when a long caption wraps). The
// row reads its descriptor and value line when it is made, writes every confirmed change back into
// its owner form's PropertyValues, calls the owner's ApplyPropertyList and sends WM_SET_MODIFIED (1)
// to the owner's owner. It also enables the rows that depend on it and folds the rows of a section
// under a header.
//
// GUI thread only. A row lives in a TPropertyRowBox (its parent) and holds no reference that keeps
// its forms alive: OwnerForm and HostForm are guarded pointers, and a row whose owner is gone
// commits nothing. Every dialog it opens goes through ModalUi().
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QSlider;
class TBaseIxoForm;

class TPropertyRow : public QWidget {
    Q_OBJECT

public:
    // parent: the content widget of the host's row box. descriptor and valueLine are
    // PropertyRows[rowIndex] and PropertyValues[rowIndex] of ownerForm. hostForm: the form whose
    // components a component-choice row offers and against which a name row checks names (the main
    // frame for the property window, the dialog itself in the dialogs); may be null.
    // Throws std::runtime_error with the conversion or list-index error when a line does not have
    // the form its type needs. The row is visible when the constructor returns.
    TPropertyRow(QWidget *parent, TBaseIxoForm *ownerForm, QWidget *hostForm, int rowIndex,
                 const QString &descriptor, const QString &valueLine);
    ~TPropertyRow() override;

    int RowIndex = 0;
    QPointer<TBaseIxoForm> OwnerForm;
    QPointer<QWidget> HostForm;

    // The thirteen descriptor fields.
    QString caption;
    QString className;
    int type = 0;
    int deferred = 0;
    int apply1 = 0;
    int apply2 = 0;
    int decimals = 0;
    double min = 0.0;
    double max = 0.0;
    double scale = 0.0;
    int dependents = 0;
    int invert = 0;
    int enableIndex = 0;

    int DigitPos = 0;        // 1-based position of the digit that Shift+Up/Down step (number rows)
    QString HeaderText;      // a header's caption as first shown: one space and the caption
    // The value field (types 0, 3, 5, 8, 9, 15, 18, 20) or the whole value line (other types); after
    // each commit the rewritten value line (number rows keep the field).
    QString StoredValue;
    QString DescriptorLine;
    QString AppliedValue;    // the value text last committed; a commit changes something only when it differs
    bool Collapsed = false;  // header rows: the section is folded

    // Sub-controls, made by CreateEditor as the type needs them (null otherwise).
    QLabel *PropImage = nullptr;
    QLabel *LabelPanel = nullptr;
    QLineEdit *PropText = nullptr;
    QComboBox *PropCombo = nullptr;
    QCheckBox *PropCheck = nullptr;
    QSlider *PropBar = nullptr;
    QLabel *PropPanel = nullptr;
    QLabel *BtnPanel = nullptr;

    // Fills the descriptor fields from DescriptorLine; throws the conversion error.
    void ParseDescriptor();
    // Builds the picture, the label and the type's editor from the value line; throws.
    void CreateEditor();
    // Writes the editor's value into OwnerForm's value line and, when it differs from AppliedValue,
    // applies it.
    void CommitValue();
    // Loads the editor from a new value field without the user; only a switch row applies it.
    void SetValueText(const QString &value);
    // Enables or disables the dependent rows of a switch or choice row, then commits.
    void UpdateDependents();
    // Folds or unfolds the section of a header row.
    void ToggleSection();
    // A number text limited to min..max when max > min, in the general number format; any other
    // text unchanged.
    QString ClampToRange(const QString &text) const;
    // True when another component of HostForm bears the name (the rule of Componentname.h); false
    // for the row's own current name.
    bool NameExists(const QString &text) const;

    // What a click or double click on the row does (the dialogs, the typed slider entry, the
    // published method of a button row, folding a header); the mouse handlers call it.
    void Activate();
    // The editor that takes the keyboard focus, or null.
    QWidget *FocusEditor() const;

    // Sets the tab order of the visible rows' editors to their RowIndex order.
    static void OrderTabs(const QList<TPropertyRow *> &rows);

    // Takes the row out of use: hidden and inert at once, deleted now or, when it is inside one of
    // its own handlers (a rebuild asked for from its commit), as soon as that handler has returned.
    void Discard();
    bool IsDiscarded() const { return discarded_; }

    // The picture at the row's left; caption and editor share the rest half and half.
    static constexpr int PictureWidth = 32;

    // Background of a deferred text edit whose text differs from the applied value, and otherwise.
    static QColor TintColor();
    static QColor WindowColor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A theme change recolours the row (ApplyThemeColors).
    void changeEvent(QEvent *event) override;

private:
    class BusyScope;
    friend class BusyScope;

    // Places picture, caption and editor; a caption too long for its part wraps and the row grows.
    void LayOutParts();
    // The width the editor needs to show its longest choice whole (drop-down lists), else 0.
    int EditorNeed() const;
    // Shows a new caption text and lays the row out for it.
    void ShowCaption(const QString &text);
    // The colours that come from the theme: the row's and a header's background, a text editor's
    // field (tinted or not), a swatch of a system colour.
    void ApplyThemeColors();
    void SetGlyph(int id);
    void SetTint(bool tinted);
    // The text field shows the stored value again (an edit dropped with Esc, or one not a number).
    void ShowStoredValue();
    void UpdateTint();
    bool BringNumberUpToDate();
    bool HandleKeyPress(QKeyEvent *event);
    void HandleKeyRelease(QKeyEvent *event);
    bool StepDigit(int key);
    void SliderChanged();
    void TypedSliderEntry();
    void ChooseColor();
    void ChooseFont();
    void BrowseFile();
    void EditText();
    void ClickButton();
    void FillComponentChoice();
    void ShowColor();
    void SelectComponent(const QString &value);
    QList<TPropertyRow *> Siblings() const;
    QString ShownLevelText(int position) const;
    void RefuseName(const QString &message);

    QString valueLine_;
    QString offText_, onText_;  // switch rows: the check box's captions
    qint32 color_ = 0;          // colour rows: the swatch's colour, 0x00BBGGRR or a system colour
    QString buttonMethod_;  // button rows: the owner's published method, empty when none
    int busy_ = 0;          // depth of the row's own handlers on the stack
    bool discarded_ = false;
    bool tinted_ = false;
    bool recolouring_ = false;
};
