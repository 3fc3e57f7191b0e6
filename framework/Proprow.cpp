/*
 * Shows one property as a caption and an editor, and carries its edits to the owner form. The
 * constructor parses the descriptor, makes the editor for the row's type and lays it out. User
 * input arrives through eventFilter and the signals connected in CreateEditor; value edits end in
 * CommitValue, which writes the owner's PropertyValues line and calls ApplyPropertyList when the
 * value changed. That call may rebuild the list, so handlers run under a BusyScope and a discarded
 * row is freed only afterwards. StoredValue is what an abandoned edit returns to, AppliedValue
 * what the owner last got.
 */
#include "framework/Proprow.h"

#include "dsp/Resourceload.h"
#include "dsp/Utilities.h"
#include "framework/Baseixo_frm.h"
#include "framework/Componentname.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Propertydescriptor.h"
#include "framework/Propertyvalueline.h"
#include "framework/Textedit_frm.h"
#include "platform/Modalui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// The height of a row whose caption fits on one line; LayOutParts lets longer captions grow beyond
// it.
constexpr int RowHeight = 22;
constexpr int OpenSectionGlyph = 133;
constexpr int FoldedSectionGlyph = 132;
// Top position of a level slider. Without a scale it stands for 100 percent.
constexpr int LevelMaximum = 65535;

// Thrown while the editor is made, for a value field that must be a number. It leaves the
// constructor, so no row comes into being.
std::runtime_error ConversionError(const QString &text)
{
    return std::runtime_error(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
}

std::runtime_error ListIndexError(int index)
{
    return std::runtime_error(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

// Truncation toward zero, held inside the int range (NaN gives 0).
int TruncToInt(double value)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (t >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(t);
}

double Pow10(int decimals)
{
    // The exponent is held within 15 either way so that an extreme descriptor cannot give an
    // infinite or zero factor; 2 decimals give 100.
    return std::pow(10.0, std::clamp(decimals, -15, 15));
}

// A slider's position for a value: value x 10^decimals truncated toward zero, except that a
// product within rounding noise of a whole step takes that step. A value kept in single precision
// (-11.2 dB held as -11.1999998) so shows, and applies again, the step it was set to, instead of
// the step below it each time its row is made.
int SliderPosition(double value, int decimals)
{
    // With one decimal, -11.1999998 gives -111.999998; the nearest step -112 is 0.000002 away,
    // inside the tolerance of about 0.0001, so -112 is taken where truncation would give -111. A
    // value of 1.26 gives 12.6, too far from 13, and is truncated to 12.
    const double product = value * Pow10(decimals);
    const double step = std::round(product);
    if (std::fabs(product - step) <= 1e-6 * std::max(1.0, std::fabs(product)))
        return TruncToInt(step);
    return TruncToInt(product);
}

// Fixed notation with the given decimals after rounding to ten significant digits; a number with
// more than ten integer digits is given in the general format instead.
QString FixedText(double value, int decimals)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e10)
        return FloatToText(value);
    // Digits past the tenth are dropped before the decimals are applied: 1234567.891234 with 6
    // decimals shows as 1234567.891000.
    const double rounded = QString::number(value, 'g', 10).toDouble();
    QString text = QString::number(rounded, 'f', std::clamp(decimals, 0, 18));
    // QString::number writes a '.' whatever the locale, so the user's separator is put in
    // afterwards.
    text.replace(u'.', LocaleDecimalSeparator());
    return text;
}

// Infinite and NaN values count as unreadable, which lets the callers clamp and scale without
// testing again.
std::optional<double> Number(const QString &text)
{
    const auto value = TextToFloat(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// The framework's colour 0x00BBGGRR; negative values name system colours.
QColor ColorOf(qint32 value)
{
    // The low byte picks the palette role; numbers without a counterpart get the Mid shade. The
    // palette is asked on each call, so the answer follows a theme change.
    if (value < 0) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xff) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 15:
            return palette.color(QPalette::Button);
        case 18:
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::Mid);
        }
    }
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// Reverses ColorOf for ordinary colours, with red in the lowest byte: red 255, green 128, blue 0
// gives 33023. Alpha is lost, and the result is never negative, so a picked colour is no longer
// tied to the theme.
qint32 TColorOf(const QColor &color)
{
    return qint32(color.red()) | (qint32(color.green()) << 8) | (qint32(color.blue()) << 16);
}

// "All files (*.*)|*.*|Text (*.txt)|*.txt;*.csv" in Qt's form: "All files (*.*);;Text (*.txt *.csv)".
QString QtFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    // A text without a bar has no pairs to convert and is passed on as it is.
    if (parts.size() < 2)
        return filter;
    QStringList out;
    // Parts are taken two at a time, description and patterns; an unpaired last part is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ').trimmed();
        // Qt reads the patterns from the description's last parentheses: they must be the real ones.
        if (description.endsWith(u')') && description.contains(u'('))
            description = description.left(description.lastIndexOf(u'(')).trimmed();
        out.append(description + QStringLiteral(" (") + patterns + u')');
    }
    return out.join(QStringLiteral(";;"));
}

// The same bits that CreateEditor reads from a font row, so bold italic is 3.
int FontStyleBits(const QFont &font)
{
    return (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
           (font.strikeOut() ? 8 : 0);
}

// The cache is shared by the rows and keeps whatever the loader returned, so a null picture is not
// asked for again.
QImage SectionGlyph(int id)
{
    // The library is loaded once per picture; both pictures are needed again and again.
    static QHash<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.insert(id, LoadResourceBitmap(QString::fromLatin1(GlyphLibraryName), id));
    return *it;
}

// Draws the line of a line-style (kind 11: dash style of the item) or line-width (kind 12: width
// 1 + item) list item; the item's text is not drawn.
void PaintLineItem(QPainter *painter, const QRect &rect, int kind, int item, bool selected,
                   const QPalette &palette)
{
    // The pen is changed below; saving and restoring hands the painter back to the list or combo
    // as it was.
    painter->save();
    painter->fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    QPen pen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    if (kind == ptLineStyle) {
        static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                              Qt::DashDotDotLine};
        pen.setWidth(1);
        // The clamp keeps an index outside the five styles from reading past the table.
        pen.setStyle(styles[std::clamp(item, 0, 4)]);
    } else {
        pen.setWidth(std::clamp(item + 1, 1, 3));
    }
    painter->setPen(pen);
    // Eight pixels down is the middle of the 16-pixel items that LineItemDelegate::sizeHint asks
    // for.
    const int y = rect.top() + 8;
    painter->drawLine(rect.left(), y, rect.right(), y);
    painter->restore();
}

// Draws the items of an opened line list. The model row is the item number, so the order of the
// entries decides which style or width is drawn.
class LineItemDelegate : public QStyledItemDelegate {
public:
    LineItemDelegate(int kind, QObject *parent) : QStyledItemDelegate(parent), kind_(kind) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        PaintLineItem(painter, option.rect, kind_, index.row(), option.state & QStyle::State_Selected,
                      option.palette);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(60, 16); }

private:
    int kind_;
};

// The drop-down list of the choice rows: a hook before the list opens (component choices refill
// themselves) and, for line styles and widths, the line drawn in place of the text.
class RowCombo : public QComboBox {
public:
    // A lineKind of 0 means ordinary text items; otherwise it is the row type that PaintLineItem
    // expects. The delegate is a child of the combo and goes with it.
    RowCombo(int lineKind, QWidget *parent) : QComboBox(parent), lineKind_(lineKind)
    {
        if (lineKind_)
            setItemDelegate(new LineItemDelegate(lineKind_, this));
    }

    std::function<void()> beforePopup;

    void showPopup() override
    {
        // The hook must run before the base call, which opens the list with the items present at
        // that moment.
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!lineKind_) {
            QComboBox::paintEvent(event);
            return;
        }
        // The closed box is drawn by hand: frame and arrow from the style, then the line inside
        // the edit field. With nothing selected the field stays blank.
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (currentIndex() >= 0)
            PaintLineItem(&painter, field.adjusted(1, 1, -1, -1), lineKind_, currentIndex(), false, palette());
    }

private:
    int lineKind_;
};

// The types whose editor is a PropCombo. UpdateDependents relies on this to use the combo without
// a null test, so it must agree with CreateEditor.
bool IsChoiceType(int type)
{
    return type == ptChoice || type == ptChoiceByText || type == ptComponentChoice || type == ptLineStyle ||
           type == ptLineSize;
}

}  // namespace

// Marks the row busy while one of its own handlers runs, so that a rebuild asked for from inside
// (an owner's ApplyPropertyList re-showing its list) frees the row only after the handler returned.
class TPropertyRow::BusyScope {
public:
    // A counter, not a flag, because handlers nest: a click runs under Activate's scope while a
    // slider change inside it opens a second one.
    explicit BusyScope(TPropertyRow *row) : row_(row) { ++row->busy_; }
    ~BusyScope()
    {
        // Only the outermost scope frees a discarded row. It uses deleteLater because the event
        // filter or signal that led here may still be running in the row's own editor. The guarded
        // pointer covers a row that was destroyed meanwhile.
        if (row_ && --row_->busy_ == 0 && row_->discarded_)
            row_->deleteLater();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    QPointer<TPropertyRow> row_;
};

QColor TPropertyRow::TintColor()
{
    // A quarter of the selection colour over the field colour: marked in either theme, and the text
    // on it stays readable.
    const QPalette palette = QApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor mark = palette.color(QPalette::Highlight);
    // Three parts field colour to one part selection colour: 255 and 55 give 205.
    const auto mix = [](int b, int m) { return (3 * b + m) / 4; };
    return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()),
                  mix(base.blue(), mark.blue()));
}

QColor TPropertyRow::WindowColor()
{
    return QApplication::palette().color(QPalette::Base);
}

TPropertyRow::TPropertyRow(QWidget *parent, TBaseIxoForm *ownerForm, QWidget *hostForm, int rowIndex,
                           const QString &descriptor, const QString &valueLine)
    : QWidget(parent), RowIndex(rowIndex), OwnerForm(ownerForm), HostForm(hostForm), DescriptorLine(descriptor),
      valueLine_(valueLine)
{
    // Hidden until all parts exist, so no half-built row is painted. The order below matters: the
    // type must be parsed before the editor is chosen, and colouring and layout work on the
    // widgets made by then. A bad descriptor or value line throws out of here.
    hide();
    setAttribute(Qt::WA_StaticContents);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(RowHeight);
    ParseDescriptor();
    CreateEditor();
    ApplyThemeColors();
    LayOutParts();
    show();
}

void TPropertyRow::ApplyThemeColors()
{
    // setPalette sends a PaletteChange back to this row, and changeEvent would call this method
    // again without end.
    if (recolouring_)
        return;
    recolouring_ = true;
    QPalette p = palette();
    p.setColor(QPalette::Window, WindowColor());
    setPalette(p);
    // Section headers take the button colours; the terminating row is coloured too but is one
    // pixel high.
    if (type == ptSection && LabelPanel) {
        QPalette header = LabelPanel->palette();
        header.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        header.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
        LabelPanel->setPalette(header);
    }
    // The tint is applied again in its present state, so an edit waiting for Enter stays marked in
    // the new theme.
    if (PropText)
        SetTint(tinted_);
    if (PropPanel && type == ptColor)
        ShowColor();  // a system colour follows the theme
    recolouring_ = false;
}

void TPropertyRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The application's palette reaches the row as a change of its own (and so does the recolouring,
    // which ApplyThemeColors ignores).
    if (event->type() == QEvent::PaletteChange)
        ApplyThemeColors();
}

TPropertyRow::~TPropertyRow()
{
    // The editors lose the focus while they die; nothing may commit then.
    discarded_ = true;
}

void TPropertyRow::ParseDescriptor()
{
    QString error;
    // No separator is passed, so the numbers in the descriptor are read with the user's locale. A
    // failed parse becomes an exception with the parser's own text.
    const auto d = PropertyDescriptor::Parse(DescriptorLine, &error);
    if (!d)
        throw std::runtime_error(error.toStdString());
    caption = d->caption;
    className = d->className;
    type = d->type;
    deferred = d->deferred;
    apply1 = d->apply1;
    apply2 = d->apply2;
    decimals = d->decimals;
    min = d->min;
    max = d->max;
    scale = d->scale;
    dependents = d->dependents;
    invert = d->invert;
    enableIndex = d->enableIndex;
}

// Makes the caption and the editor for the row's type and fills it from the value line. A missing
// field or a non-number where a number is needed throws. The starting value goes to AppliedValue
// in most types, so that a first commit of an unchanged value does not call the owner.
void TPropertyRow::CreateEditor()
{
    const QStringList fields = PropertyValueLine::Fields(valueLine_);
    // Value-line fields are numbered from 1; the error names the list index, as the list does.
    const auto field = [&](int k) -> QString {
        // field(3) on a line of two fields throws with index 2.
        if (k < 1 || k > fields.size())
            throw ListIndexError(k - 1);
        return fields[k - 1];
    };
    const auto lastField = [&]() -> QString {
        if (fields.isEmpty())
            throw ListIndexError(-1);
        return fields.back();
    };
    const auto number = [&](const QString &text) -> double {
        const auto value = Number(text);
        if (!value)
            throw ConversionError(text);
        return *value;
    };
    // The filter installed here is the route by which keys, loss of focus and double clicks in the
    // edit reach the row's handlers.
    const auto textEdit = [&]() {
        PropText = new QLineEdit(this);
        PropText->setObjectName(QStringLiteral("PropText"));
        PropText->setFrame(false);
        PropText->setFocusPolicy(Qt::StrongFocus);
        PropText->setAutoFillBackground(true);
        SetTint(false);
        PropText->installEventFilter(this);
    };
    // A label serves as the button; its press and release are handled in eventFilter, which also
    // gives it the sunken look.
    const auto buttonPanel = [&](const QString &hint) {
        BtnPanel = new QLabel(QStringLiteral("..."), this);
        BtnPanel->setObjectName(QStringLiteral("BtnPanel"));
        BtnPanel->setAlignment(Qt::AlignCenter);
        BtnPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
        BtnPanel->setToolTip(hint);
        BtnPanel->setFocusPolicy(Qt::StrongFocus);
        BtnPanel->installEventFilter(this);
    };
    const auto combo = [&](int lineKind) {
        auto *box = new RowCombo(lineKind, this);
        PropCombo = box;
        PropCombo->setObjectName(QStringLiteral("PropCombo"));
        PropCombo->setEditable(false);
        PropCombo->setFocusPolicy(Qt::StrongFocus);
        // activated comes from user choices only, so setCurrentIndex in SetValueText and in the
        // code below commits nothing.
        connect(PropCombo, &QComboBox::activated, this, [this](int) {
            if (discarded_)
                return;
            BusyScope busy(this);
            UpdateDependents();
        });
        return box;
    };
    const auto slider = [&](int minimum, int maximum) {
        PropBar = new QSlider(Qt::Horizontal, this);
        PropBar->setObjectName(QStringLiteral("PropBar"));
        PropBar->setFocusPolicy(Qt::StrongFocus);
        PropBar->blockSignals(true);
        PropBar->setRange(minimum, maximum);
        PropBar->blockSignals(false);
        PropBar->installEventFilter(this);
        LabelPanel->setToolTip(QStringLiteral("double click to enter a value"));
        LabelPanel->installEventFilter(this);
        // valueChanged also follows a setValue made in code. Callers that only want to show a
        // value block the signals; TypedSliderEntry counts on the signal to commit.
        connect(PropBar, &QSlider::valueChanged, this, [this](int) {
            if (discarded_)
                return;
            BusyScope busy(this);
            SliderChanged();
        });
    };
    const auto panel = [&]() {
        PropPanel = new QLabel(this);
        PropPanel->setObjectName(QStringLiteral("PropPanel"));
        PropPanel->installEventFilter(this);
    };

    PropImage = new QLabel(this);
    PropImage->setObjectName(QStringLiteral("PropImage"));
    PropImage->setAlignment(Qt::AlignCenter);
    LabelPanel = new QLabel(u' ' + caption, this);
    LabelPanel->setObjectName(QStringLiteral("LabelPanel"));
    LabelPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelPanel->setFocusPolicy(Qt::NoFocus);

    switch (type) {
    case ptNumber: {
        StoredValue = AppliedValue = field(1);
        textEdit();
        // The edit shows the rounded form while StoredValue keeps the full text, so showing a
        // number does not cost it any digits.
        PropText->setText(FixedText(number(StoredValue), decimals));
        PropText->setToolTip(PropText->text());
        break;
    }
    case ptChoice:
    case ptChoiceByText: {
        combo(0);
        // All fields but the last are choices; the last is the value.
        PropCombo->addItems(fields.mid(0, fields.size() - 1));
        AppliedValue = lastField();
        int index = -1;
        if (type == ptChoice) {
            // min is the value of the first item: with min 1 a value of 3 selects item 2. A value
            // outside the list selects nothing, and CommitValue then writes nothing for this type.
            const int item = TruncToInt(number(AppliedValue) - min);
            index = item >= 0 && item < PropCombo->count() ? item : -1;
        } else {
            // Stops at the first entry that matches without regard to case, so with duplicate
            // texts the upper one is shown.
            for (int i = 0; i < PropCombo->count() && index < 0; ++i) {
                if (PropCombo->itemText(i).compare(AppliedValue, Qt::CaseInsensitive) == 0)
                    index = i;
            }
        }
        PropCombo->setCurrentIndex(index);
        PropCombo->setToolTip(PropCombo->currentText());
        // Sets the dependent rows that exist by now and runs a commit with the value just shown.
        if (dependents > 0)
            UpdateDependents();
        break;
    }
    case ptComponentChoice: {
        RowCombo *box = combo(0);
        AppliedValue = lastField();
        FillComponentChoice();
        SelectComponent(AppliedValue);
        PropCombo->setToolTip(PropCombo->currentText());
        // The list is filled again at each opening, so components added or renamed since the row
        // was made are on offer.
        box->beforePopup = [this] {
            FillComponentChoice();
            PropCombo->setCurrentIndex(-1);
        };
        break;
    }
    case ptText:
    case ptName:
    case ptPassword: {
        StoredValue = AppliedValue = field(1);
        textEdit();
        // A name that is not valid shows as an empty edit, while StoredValue still holds it for a
        // later refusal to return to.
        PropText->setText(type == ptName && !IsValidComponentName(StoredValue) ? QString() : StoredValue);
        if (type == ptPassword) {
            PropText->setEchoMode(QLineEdit::Password);
            PropText->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        PropText->setToolTip(PropText->text());
        break;
    }
    case ptSwitch: {
        // The line holds the off text, the on text and the state: No,Yes,1 is checked and reads
        // Yes. The state is fetched first, so a short line throws before a check box is made.
        const QString state = field(3);
        offText_ = field(1);
        onText_ = field(2);
        PropCheck = new QCheckBox(this);
        PropCheck->setObjectName(QStringLiteral("PropCheck"));
        PropCheck->setFocusPolicy(Qt::StrongFocus);
        const auto value = Number(state);
        PropCheck->setChecked(value && *value != 0.0);
        PropCheck->setText(PropCheck->isChecked() ? onText_ : offText_);
        AppliedValue = lastField();
        // clicked is not sent for setChecked, which is why SetValueText calls UpdateDependents
        // itself.
        connect(PropCheck, &QCheckBox::clicked, this, [this](bool) {
            if (discarded_)
                return;
            BusyScope busy(this);
            UpdateDependents();
        });
        if (dependents > 0)
            UpdateDependents();
        break;
    }
    case ptButton: {
        buttonPanel(field(1));
        // The second field names the method to call. It is kept only when the owner publishes it;
        // otherwise buttonMethod_ stays empty, the button is disabled and ClickButton does
        // nothing.
        if (fields.size() == 2 && TBaseIxoForm::HasPublishedMethod(OwnerForm, fields[1]))
            buttonMethod_ = fields[1];
        BtnPanel->setEnabled(!buttonMethod_.isEmpty());
        break;
    }
    case ptSlider: {
        const double factor = Pow10(decimals);
        // The bar works in whole steps of the last decimal: -60 to 0 with one decimal becomes -600
        // to 0.
        slider(TruncToInt(factor * min), TruncToInt(factor * max));
        StoredValue = AppliedValue = field(1);
        // Blocked so that the handler does not run from inside setValue; SliderChanged is called
        // once below, whether or not the position moved. It puts the value into the caption and
        // commits it, so a text that the step changes, such as -11.1999998 to -11.2, goes to the
        // owner at once.
        PropBar->blockSignals(true);
        PropBar->setValue(SliderPosition(number(StoredValue), decimals));
        PropBar->blockSignals(false);
        SliderChanged();
        break;
    }
    case ptColor: {
        panel();
        StoredValue = AppliedValue = field(1);
        // Converted through double with clamping, so an oversized number ends at an int limit
        // instead of overflowing.
        color_ = qint32(TruncToInt(number(StoredValue)));
        PropPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
        // The swatch is painted in its own colour, not in the field colour the row box hands down.
        PropPanel->setBackgroundRole(QPalette::Window);
        PropPanel->setAutoFillBackground(true);
        PropPanel->setToolTip(QStringLiteral("click to select"));
        PropPanel->setFocusPolicy(Qt::StrongFocus);
        ShowColor();
        break;
    }
    case ptFont: {
        panel();
        const QString name = field(1);
        const int style = TruncToInt(number(field(2)));
        const double size = number(field(3));
        // The whole line is kept, because name, style and size together are the value of a font
        // row.
        StoredValue = valueLine_;
        QFont font(name);
        font.setBold(style & 1);
        font.setItalic(style & 2);
        font.setUnderline(style & 4);
        font.setStrikeOut(style & 8);
        // Qt accepts positive point sizes only; otherwise the default size stays.
        if (size > 0.0)
            font.setPointSizeF(size);
        PropPanel->setFont(font);
        PropPanel->setText(QStringLiteral("Aa"));
        PropPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
        PropPanel->setToolTip(QStringLiteral("click to select"));
        PropPanel->setFocusPolicy(Qt::StrongFocus);
        break;
    }
    case ptLineStyle:
    case ptLineSize: {
        combo(type);
        // The texts merely give the list its length, since the items are drawn as lines. Five
        // styles start at 0, three widths at 1.
        if (type == ptLineStyle)
            PropCombo->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                 QStringLiteral("4")});
        else
            PropCombo->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        AppliedValue = lastField();
        // The same offset rule as for choices: for widths with min 1 a value of 2 selects item 1.
        const int item = TruncToInt(number(AppliedValue) - min);
        PropCombo->setCurrentIndex(item >= 0 && item < PropCombo->count() ? item : -1);
        break;
    }
    case ptOpenFile:
    case ptSaveFile: {
        // Field 1 is the file filter and field 2 the name. StoredValue keeps both, since
        // BrowseFile needs the filter and ShowStoredValue the name; AppliedValue holds the name
        // alone for comparing.
        const QString file = field(2);
        textEdit();
        PropText->setText(file);
        PropText->setToolTip(QStringLiteral("double click to browse"));
        StoredValue = valueLine_;
        AppliedValue = file;
        buttonPanel(QStringLiteral("click to browse"));
        break;
    }
    case ptLevelSlider: {
        slider(0, LevelMaximum);
        StoredValue = AppliedValue = field(1);
        PropBar->blockSignals(true);
        // The value of a level row is the slider position itself; scale and percent affect just
        // the shown text. The slider bounds it to 0 .. 65535.
        PropBar->setValue(TruncToInt(number(StoredValue)));
        PropBar->blockSignals(false);
        SliderChanged();
        break;
    }
    case ptReadOnly: {
        panel();
        PropPanel->setText(field(1));
        PropPanel->setToolTip(PropPanel->text());
        break;
    }
    case ptSection: {
        HeaderText = u' ' + caption;
        LabelPanel->setText(QStringLiteral("  ") + HeaderText);
        // A raised panel: its edge in the theme's light and dark shades, never a glaring line.
        LabelPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        LabelPanel->setBackgroundRole(QPalette::Window);
        LabelPanel->setForegroundRole(QPalette::WindowText);
        LabelPanel->setAutoFillBackground(true);
        QFont bold = LabelPanel->font();
        bold.setBold(true);
        LabelPanel->setFont(bold);
        Collapsed = false;
        // The terminating row shrinks to one pixel and gets no event filters, so it cannot be
        // clicked or folded.
        if (apply2 == 1) {
            PropImage->hide();
            setFixedHeight(1);
        } else {
            SetGlyph(OpenSectionGlyph);
            PropImage->installEventFilter(this);
            LabelPanel->installEventFilter(this);
        }
        break;
    }
    case ptMultiLine: {
        StoredValue = AppliedValue = field(1);
        textEdit();
        PropText->setText(StoredValue);
        PropText->setToolTip(QStringLiteral("double click to open editor"));
        break;
    }
    default:
        break;  // a label without an editor
    }
}

// The widget that takes part in the tab order. The edit comes before the button, so a file row is
// entered at its text; rows without an editor to operate give null and OrderTabs skips them.
QWidget *TPropertyRow::FocusEditor() const
{
    if (PropText)
        return PropText;
    if (PropCombo)
        return PropCombo;
    if (PropCheck)
        return PropCheck;
    if (PropBar)
        return PropBar;
    if (BtnPanel)
        return BtnPanel;
    if (PropPanel && (type == ptColor || type == ptFont))
        return PropPanel;
    return nullptr;
}

void TPropertyRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayOutParts();
}

int TPropertyRow::EditorNeed() const
{
    // A drop-down list cannot wrap: it asks for the room of its longest choice. Line pictures
    // (styles, widths) need no text room.
    if (!PropCombo || type == ptLineStyle || type == ptLineSize)
        return 0;
    const QFontMetrics metrics(PropCombo->font());
    int widest = 0;
    for (int i = 0; i < PropCombo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(PropCombo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(PropCombo);
    option.frame = PropCombo->hasFrame();
    // The style adds the frame and arrow to the widest text, so the need follows the platform's
    // look.
    return PropCombo->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), PropCombo)
        .width();
}

void TPropertyRow::LayOutParts()
{
    if (type == ptSection) {
        // Tested with isHidden, which tells whether the picture itself was hidden; isVisible would
        // also be false while the whole row is still hidden in the constructor.
        PropImage->setGeometry(0, (height() - 16) / 2, 24, 16);
        LabelPanel->setGeometry(PropImage->isHidden() ? 0 : 24, 0, std::max(0, width() - 24), height());
        return;
    }
    // Caption and editor share what the picture leaves, half and half, so that the editors of a list
    // line up; a drop-down list that needs more takes it from the caption, down to a third.
    const int available = std::max(0, width() - PictureWidth);
    // With 300 pixels available the caption gets 150. A list needing 180 leaves it 120; one
    // needing 260 would leave 40, so the third, 100, applies.
    int labelWidth = available / 2;
    if (const int need = EditorNeed(); need > available - labelWidth)
        labelWidth = std::max(available - need, available / 3);
    // A caption longer than its part (less some air before the editor) wraps, and the row grows to
    // show every line of it.
    const QString text = LabelPanel->text();
    const bool wrap = LabelPanel->fontMetrics().horizontalAdvance(text) > labelWidth - 6;
    // Wrapping is set before the height is asked for, because the label's height at a given width
    // depends on it.
    LabelPanel->setWordWrap(wrap);
    const int needed = wrap ? std::max(RowHeight, LabelPanel->heightForWidth(labelWidth) + 3) : RowHeight;
    // On a shown row the new height triggers resizeEvent and so this method again; the comparison
    // ends that after one round. A section returns above and keeps its own height.
    if (height() != needed)
        setFixedHeight(needed);  // a hidden row hears of its new size only when shown: laid out now
    const int h = needed - 1;
    PropImage->setGeometry(0, 0, PictureWidth, h);  // the bottom pixel is the row's bevel
    LabelPanel->setGeometry(PictureWidth, 0, labelWidth, h);
    // Editors keep the height of a one-line row, at the top of a taller one.
    const int eh = std::min(h, RowHeight - 1);
    const int x = PictureWidth + labelWidth;
    const int rest = std::max(0, width() - x);
    if (type == ptButton) {
        BtnPanel->setGeometry(x, 1, 20, std::max(0, eh - 2));
        return;
    }
    if (type == ptOpenFile || type == ptSaveFile) {
        PropText->setGeometry(x, 0, std::max(0, rest - 20), eh);
        BtnPanel->setGeometry(width() - 20, 1, 20, std::max(0, eh - 2));
        return;
    }
    // The first editor that exists fills the rest of the row. A row with only a label yields null
    // here and nothing is placed.
    if (QWidget *editor = PropText ? static_cast<QWidget *>(PropText)
                          : PropCombo ? static_cast<QWidget *>(PropCombo)
                          : PropCheck ? static_cast<QWidget *>(PropCheck)
                          : PropBar   ? static_cast<QWidget *>(PropBar)
                                      : static_cast<QWidget *>(PropPanel))
        editor->setGeometry(x, 0, rest, eh);
}

// Slider rows write their value into the caption, so each new text may start or end wrapping and
// the row is laid out again.
void TPropertyRow::ShowCaption(const QString &text)
{
    LabelPanel->setText(text);
    LayOutParts();
}

void TPropertyRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void TPropertyRow::SetGlyph(int id)
{
    const QImage glyph = SectionGlyph(id);
    PropImage->setPixmap(glyph.isNull() ? QPixmap() : QPixmap::fromImage(glyph));
    PropImage->setProperty("glyph", id);
}

void TPropertyRow::ShowColor()
{
    QPalette p = PropPanel->palette();
    // The Window role is set because CreateEditor made it the swatch's background role.
    p.setColor(QPalette::Window, ColorOf(color_));
    PropPanel->setPalette(p);
}

void TPropertyRow::SetTint(bool tinted)
{
    // Must be called only on rows with a PropText. The state is remembered because Esc acts only
    // on a tinted edit and a theme change has to repeat the tint.
    tinted_ = tinted;
    QPalette p = PropText->palette();
    p.setColor(QPalette::Base, tinted ? TintColor() : WindowColor());
    p.setColor(QPalette::Window, tinted ? TintColor() : WindowColor());
    PropText->setPalette(p);
}

// --- values -----------------------------------------------------------------------------------

QString TPropertyRow::ClampToRange(const QString &text) const
{
    const auto value = Number(text);
    // Text that is not a number comes back unchanged, and the caller has to deal with it.
    if (!value)
        return text;
    double v = *value;
    // Equal limits, as when both are left at 0, mean no range. With 0 .. 10 a typed 12 becomes 10.
    // A number inside the range is written anew as well.
    if (max > min) {
        if (v > max)
            v = max;
        if (v < min)
            v = min;
    }
    return FloatToText(v);
}

// The main frame answers with its own component list; for another host the direct children are
// taken. No host gives an empty list, so no name is found taken and a component choice offers only
// None.
static QList<QObject *> HostComponents(const QWidget *host)
{
    if (!host)
        return {};
    if (const auto *frame = dynamic_cast<const IMainFrame *>(host))
        return frame->Components();
    return host->children();
}

bool TPropertyRow::NameExists(const QString &text) const
{
    // Keeping the stored name is not a clash. CommitValue depends on this when it has gone back to
    // StoredValue after refusing a name.
    if (text == StoredValue)
        return false;
    return IsComponentNameTaken(HostComponents(HostForm), text, OwnerForm.data());
}

void TPropertyRow::FillComponentChoice()
{
    // Clearing and refilling does not send activated, so nothing is committed here.
    PropCombo->clear();
    PropCombo->addItem(QStringLiteral("None"));
    // Compared as the exact class name, so components of derived classes are not offered.
    const QByteArray wanted = className.toLatin1();
    for (const QObject *component : HostComponents(HostForm)) {
        // A form never links to itself.
        if (component == OwnerForm.data() || wanted != component->metaObject()->className())
            continue;
        PropCombo->addItem(component->objectName());
    }
}

void TPropertyRow::SelectComponent(const QString &value)
{
    // An empty value means no link and selects None, the first entry. A name no longer in the list
    // selects nothing.
    PropCombo->setCurrentIndex(value.isEmpty() ? 0 : PropCombo->findText(value, Qt::MatchExactly));
}

QList<TPropertyRow *> TPropertyRow::Siblings() const
{
    QList<TPropertyRow *> rows;
    if (!parentWidget())
        return rows;
    // Rows belong together by having the same parent. Discarded rows may still be its children
    // until they are freed, so they are left out.
    for (TPropertyRow *row : parentWidget()->findChildren<TPropertyRow *>(Qt::FindDirectChildrenOnly)) {
        if (!row->discarded_)
            rows.append(row);
    }
    // Sorted by RowIndex because the child list follows creation and stacking, while ToggleSection
    // needs the order on screen.
    std::sort(rows.begin(), rows.end(), [](const TPropertyRow *a, const TPropertyRow *b) {
        return a->RowIndex < b->RowIndex;
    });
    return rows;
}

void TPropertyRow::OrderTabs(const QList<TPropertyRow *> &rows)
{
    QList<TPropertyRow *> sorted;
    for (TPropertyRow *row : rows) {
        // isHidden looks at the row's own state, so rows of a list not yet on screen still count,
        // while folded ones drop out.
        if (row && !row->discarded_ && !row->isHidden() && row->FocusEditor())
            sorted.append(row);
    }
    std::sort(sorted.begin(), sorted.end(), [](const TPropertyRow *a, const TPropertyRow *b) {
        return a->RowIndex < b->RowIndex;
    });
    // Links each row to the one before it; fewer than two rows need no link.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        QWidget::setTabOrder(sorted[i - 1]->FocusEditor(), sorted[i]->FocusEditor());
}

// Brings everything that hangs on a switch or choice into line and then commits. The commit comes
// last because the owner may rebuild the list during it, and the sibling rows found above would
// then be gone.
void TPropertyRow::UpdateDependents()
{
    if (type == ptSwitch && PropCheck)
        PropCheck->setText(PropCheck->isChecked() ? onText_ : offText_);
    if (dependents > 0 && (type == ptSwitch || IsChoiceType(type))) {
        // A switch enables its rows when checked, and with invert when unchecked. A choice with
        // enableIndex 2 and invert 1 enables them at item 2 alone; with invert 0, at each item
        // except 2.
        bool enable = true;
        if (type == ptSwitch)
            enable = PropCheck->isChecked() != (invert != 0);
        else
            enable = PropCombo->currentIndex() == enableIndex ? invert != 0 : invert == 0;
        for (TPropertyRow *row : Siblings()) {
            // With RowIndex 5 and dependents 2, rows 6 and 7 are set. Their own dependents are not
            // visited.
            if (row->RowIndex > RowIndex && row->RowIndex <= RowIndex + dependents)
                row->setEnabled(enable);
        }
    }
    if (PropCombo)
        PropCombo->setToolTip(PropCombo->currentText());
    CommitValue();
}

void TPropertyRow::RefuseName(const QString &message)
{
    ModalUi().MessageBox(QStringLiteral("Ixo"), message, IModalUi::OkOnly, IModalUi::Error);
}

// Takes the editor's value, writes it into the owner's line and tells the owner if it differs from
// the last one applied. The many early returns leave both lists and AppliedValue untouched.
void TPropertyRow::CommitValue()
{
    if (discarded_ || !OwnerForm)
        return;
    QString text;
    switch (type) {
    case ptNumber: {
        text = PropText->text();
        // Only a text that reads as a number reaches the owner: a half-typed "-" or "1e" commits nothing.
        if (!IsNumberText(text)) {
            // The text is not a plain number, so it is tried with an SI prefix, and the expanded
            // number is what gets written.
            const auto expanded = ExpandSiPrefix(text);
            if (!expanded || expanded->isEmpty())
                return;
            text = *expanded;
        }
        break;
    }
    case ptText:
    case ptOpenFile:
    case ptSaveFile:
    case ptMultiLine:
    case ptPassword:
        text = PropText->text();
        break;
    case ptChoice:
    case ptLineStyle:
    case ptLineSize:
        if (PropCombo->currentIndex() < 0)
            return;  // nothing selected: there is no value to write
        // Reverses the selection in CreateEditor: item 0 with min 1 is written as 1.
        text = FloatToText(PropCombo->currentIndex() + min);
        break;
    case ptChoiceByText:
    case ptComponentChoice:
        text = PropCombo->currentText();
        break;
    case ptName: {
        text = PropText->text();
        // After a refusal the edit and text return to StoredValue, which NameExists accepts, so
        // the user does not get a second message for the same entry.
        if (!IsValidComponentName(text)) {
            RefuseName(QStringLiteral("Cannot rename!\n\"") + text + QStringLiteral("\" is not a valid instrument name"));
            text = StoredValue;
            PropText->setText(text);
        }
        if (NameExists(text)) {
            RefuseName(QStringLiteral("Cannot rename!\nAn instrument named \"") + text + QStringLiteral("\" already exits"));
            text = StoredValue;
            PropText->setText(text);
        }
        break;
    }
    case ptSwitch:
        text = PropCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case ptSlider:
    case ptFont:
    case ptLevelSlider:
        text = StoredValue;
        break;
    case ptColor:
        text = QString::number(color_);
        break;
    default:
        return;  // buttons, read-only texts, headers and labels hold no value
    }

    // AppliedValue is updated before the owner is called, so a commit that comes in again during
    // the call with the same text does not apply it twice.
    bool changed = text != AppliedValue;
    if (changed)
        AppliedValue = text;
    // The owner may have rebuilt its list under the row; a line that is gone is not written.
    if (RowIndex < 0 || RowIndex >= OwnerForm->PropertyValues.size())
        return;
    // StoredValue is already the full line of a font; WithValue would replace the size field
    // alone. The owner is called even when the same font was chosen again.
    if (type == ptFont) {
        OwnerForm->PropertyValues[RowIndex] = text;
        changed = true;
    } else {
        // Only the last field changes, so choices or a file filter ahead of it stay in the line.
        const QString line = PropertyValueLine::WithValue(OwnerForm->PropertyValues[RowIndex], text);
        OwnerForm->PropertyValues[RowIndex] = line;
        // A number row keeps its bare number, which UpdateTint and ShowStoredValue read with
        // Number. The other types now hold the whole line, so code that reads StoredValue later
        // has to expect a quoted text.
        if (type != ptNumber)
            StoredValue = line;
    }
    // The line has been written either way; an unchanged value merely spares the owner the call.
    if (!changed)
        return;
    // Applying may destroy the owner, so it is held by a local guarded pointer and tested before
    // the message is sent. Nothing of the row is used after the call.
    QPointer<TBaseIxoForm> owner = OwnerForm;
    owner->ApplyPropertyList(this, apply1, apply2);
    if (owner)
        Perform(owner->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
}

// Shows a value given by code. Apart from a switch, which runs UpdateDependents and so commits,
// nothing is written to the owner, and StoredValue and AppliedValue stay as they were. Types not
// named below ignore the call.
void TPropertyRow::SetValueText(const QString &value)
{
    if (discarded_)
        return;
    BusyScope busy(this);
    switch (type) {
    case ptNumber: {
        const auto expanded = ExpandSiPrefix(value);
        // Text that cannot be expanded goes in as given; if it is no number either, ClampToRange
        // returns it and the edit shows it unformatted.
        const QString clamped = ClampToRange(expanded ? *expanded : value);
        const auto number = Number(clamped);
        PropText->setText(number ? FixedText(*number, decimals) : clamped);
        break;
    }
    case ptChoice:
    case ptLineStyle:
    case ptLineSize: {
        const auto number = Number(value);
        if (!number)
            break;
        const int item = TruncToInt(*number - min);
        PropCombo->setCurrentIndex(item >= 0 && item < PropCombo->count() ? item : -1);
        break;
    }
    case ptChoiceByText:
    case ptComponentChoice:
        PropCombo->setCurrentIndex(PropCombo->findText(value, Qt::MatchExactly));
        break;
    case ptText:
    case ptPassword:
        PropText->setText(value);
        break;
    case ptSwitch: {
        const auto number = Number(value);
        PropCheck->setChecked(number && *number != 0.0);
        UpdateDependents();
        break;
    }
    case ptLevelSlider: {
        const auto number = Number(value);
        if (!number)
            break;
        // With the signals blocked the handler does not run, so no commit follows and the caption
        // must be renewed here by hand.
        PropBar->blockSignals(true);
        PropBar->setValue(std::clamp(TruncToInt(*number), 0, LevelMaximum));
        PropBar->blockSignals(false);
        ShowCaption(u' ' + caption + u' ' + ShownLevelText(PropBar->value()));
        break;
    }
    case ptReadOnly:
        PropPanel->setText(value);
        break;
    default:
        break;
    }
}

// --- sections -----------------------------------------------------------------------------------

void TPropertyRow::ToggleSection()
{
    // A terminating row heads no section and does not fold.
    if (type != ptSection || apply2 == 1)
        return;
    QList<TPropertyRow *> section;
    const QList<TPropertyRow *> rows = Siblings();
    // The rows come sorted, so the section is what lies between this header and the next one; the
    // terminating row counts as a header too and ends the last section.
    for (TPropertyRow *row : rows) {
        if (row->RowIndex <= RowIndex)
            continue;
        if (row->type == ptSection)
            break;
        section.append(row);
    }
    Collapsed = !Collapsed;
    SetGlyph(Collapsed ? FoldedSectionGlyph : OpenSectionGlyph);
    for (TPropertyRow *row : section)
        row->setVisible(!Collapsed);
    // Folded rows leave the tab chain and unfolded ones return to it.
    OrderTabs(rows);
}

// --- keyboard -----------------------------------------------------------------------------------

bool TPropertyRow::HandleKeyPress(QKeyEvent *event)
{
    // A result of true swallows the key; false passes it on to the edit. The order of the tests
    // matters: digit stepping first, then Esc and Enter, and the character filter last.
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (type == ptNumber && shift &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down))
        return StepDigit(key);

    // Esc is taken only while a changed text is waiting; otherwise it goes on to the edit.
    if (key == Qt::Key_Escape && tinted_) {
        ShowStoredValue();
        SetTint(false);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && deferred == 1) {
        if (type == ptNumber) {
            // A text that does not read as a number has been replaced by the stored one, so there
            // is nothing to commit and the tint goes.
            if (!BringNumberUpToDate()) {
                SetTint(false);
                return true;
            }
        } else if (type == ptText) {
            StoredValue = PropText->text();
        }
        CommitValue();
        return true;
    }

    if (type == ptOpenFile || type == ptSaveFile)
        return false;
    const QString typed = event->text();
    const bool plainKey = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Only single printable characters are filtered. Control characters such as Backspace and
    // combinations with Ctrl, Alt or Meta pass, so copying and pasting still work.
    if (type == ptNumber && plainKey && typed.size() == 1 && typed[0].unicode() >= 32 && typed[0].unicode() != 127) {
        const char16_t c = typed[0].unicode();
        // Characters above 127 are refused first, which makes the narrowing to char lossless. A
        // result of 0 from the filter means the key does not fit the text so far.
        if (c > 127 || FilterNumberKey(char(c), PropText->text()) == 0)
            return true;
    }
    if (!typed.isEmpty())
        PropText->setToolTip(PropText->text());
    return false;
}

void TPropertyRow::HandleKeyRelease(QKeyEvent *event)
{
    // Holding a key down repeats its release; only the real release counts.
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    const bool arrowOrShift = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                              key == Qt::Key_Down || key == Qt::Key_Shift;
    // A row that is not deferred commits after each key. A deferred one does so here only for the
    // arrows and Shift, the keys of digit stepping; other keys just renew the tint.
    if (deferred != 1 || arrowOrShift) {
        CommitValue();
        return;
    }
    UpdateTint();
}

void TPropertyRow::UpdateTint()
{
    const QString text = PropText->text();
    switch (type) {
    case ptNumber: {
        if (!IsNumberText(text))
            return;  // a text with a prefix letter keeps its colour
        const auto stored = Number(StoredValue);
        // Numbers are compared, not texts, so 1.50 against a stored 1.5 is not marked as changed.
        SetTint(!stored || *Number(text) != *stored);
        break;
    }
    case ptText:
    case ptName:
        // StoredValue is the plain text at first and the comma-text line after a commit, where it
        // may be quoted; both forms count as unchanged.
        SetTint(text != StoredValue && u'"' + text + u'"' != StoredValue);
        break;
    case ptOpenFile:
    case ptSaveFile:
        SetTint(text != PropertyValueLine::Fields(StoredValue).value(1));
        break;
    default:
        break;
    }
}

// Settles a typed number: prefix expanded, held in range, shown with the row's decimals. With 0 ..
// 10 and two decimals a typed 12 becomes 10 with two zeros. StoredValue takes the shown text, so
// the rounded number is what the following commit writes. False means the old value is back and no
// commit should follow.
bool TPropertyRow::BringNumberUpToDate()
{
    const auto expanded = ExpandSiPrefix(PropText->text());
    const auto value = expanded ? Number(ClampToRange(*expanded)) : std::nullopt;
    if (!value) {
        // Nothing that reads as a number: the edit shows the value it had.
        ShowStoredValue();
        return false;
    }
    PropText->setText(FixedText(*value, decimals));
    StoredValue = PropText->text();
    return true;
}

void TPropertyRow::ShowStoredValue()
{
    switch (type) {
    case ptNumber: {
        const auto stored = Number(StoredValue);
        PropText->setText(stored ? FixedText(*stored, decimals) : StoredValue);
        break;
    }
    case ptOpenFile:
    case ptSaveFile:
        PropText->setText(PropertyValueLine::Fields(StoredValue).value(1));
        break;
    default: {
        QString text = StoredValue;
        // After a commit StoredValue may be a quoted field; the outer quotes belong to the line,
        // not to the text.
        if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
            text = text.mid(1, text.size() - 2);
        PropText->setText(text);
        break;
    }
    }
}

bool TPropertyRow::StepDigit(int key)
{
    // DigitPos counts characters from 1 and names the digit to be stepped; the caret counts the
    // gaps from 0. Left and Right choose the digit, Up and Down change the one chosen before.
    QString text = PropText->text();
    const int length = int(text.size());
    int caret = PropText->cursorPosition();
    const QChar separator = LocaleDecimalSeparator();
    // Positions outside the text give a null character, which is neither digit nor separator, so
    // the tests below need no bounds checks.
    const auto charAt = [&text](int position) {
        return position >= 1 && position <= text.size() ? text.at(position - 1) : QChar();
    };
    switch (key) {
    case Qt::Key_Right:
        // With 1.5 and the caret at 0, the digit would be position 2, the separator; it is stepped
        // over, leaving the caret at 2 and DigitPos at 3, the 5.
        DigitPos = caret + 2;
        if (caret >= length - 1) {
            caret = length - 1;
            --DigitPos;
        } else {
            ++caret;
        }
        PropText->setCursorPosition(std::max(caret, 0));
        if (charAt(DigitPos) == separator) {
            ++caret;
            DigitPos = caret + 1;
            PropText->setCursorPosition(caret);
        }
        return false;  // the edit's own Shift+Right then selects the digit
    case Qt::Key_Left:
        // The digit lies left of the caret. With 1.5 and the caret at 2 that is the separator, so
        // both go to 1 and the 1 is chosen. At the very start the caret moves to 1 so that the
        // first character is chosen.
        DigitPos = caret;
        if (caret <= 0) {
            caret = 1;
            DigitPos = 1;
        }
        PropText->setCursorPosition(caret);
        if (charAt(DigitPos) == separator) {
            --caret;
            DigitPos = caret;
            PropText->setCursorPosition(std::max(caret, 0));
        }
        return false;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key == Qt::Key_Up;
        const QChar digit = charAt(DigitPos);
        // A sign or separator at DigitPos is left as it is; just the selection below moves.
        if (digit >= u'0' && digit <= u'9') {
            // Adding 9 and taking the remainder by 10 is a step down without a negative value: 5
            // gives 14 and so 4, 0 gives 9.
            const int d = digit.unicode() - u'0';
            // No carry: 9 becomes 0 and 0 becomes 9 with the neighbours left alone.
            text[DigitPos - 1] = QChar(u'0' + (up ? (d + 1) % 10 : (d + 9) % 10));
            // A step never leaves the row's range.
            if (const auto stepped = Number(text); stepped && max > min && (*stepped < min || *stepped > max))
                text = FixedText(*Number(ClampToRange(text)), decimals);
            PropText->setText(text);
            // The caret is put behind the digit for Up and before it for Down, so that the
            // one-character move below selects this same digit again.
            PropText->setCursorPosition(std::max(up ? DigitPos : DigitPos - 1, 0));
            // A step is applied at once, in a deferred row too, so no edit is left waiting and the
            // tint is removed.
            CommitValue();
            SetTint(false);
        }
        // A one-line edit moves Up like Left and Down like Right: the digit ends up selected.
        if (up)
            PropText->cursorBackward(true, 1);
        else
            PropText->cursorForward(true, 1);
        return true;
    }
    default:
        return false;
    }
}

// --- sliders ------------------------------------------------------------------------------------

QString TPropertyRow::ShownLevelText(int position) const
{
    // Without a scale, position 32768 of 65535 is about 50 percent. With a scale of 0.5, position
    // 100 shows as 50.
    const double shown = scale > 0.0 ? scale * position : position / double(LevelMaximum) * 100.0;
    return FixedText(shown, decimals);
}

void TPropertyRow::SliderChanged()
{
    // Runs for each movement of the bar. A slider row stores the value, position -112 with one
    // decimal being -11.2; a level row stores the bare position. CommitValue takes its text from
    // StoredValue, so that has to be set first.
    const int position = PropBar->value();
    if (type == ptSlider) {
        const double value = position / Pow10(decimals);
        ShowCaption(u' ' + caption + u' ' + FixedText(value, decimals));
        StoredValue = FloatToText(value);
    } else {
        ShowCaption(u' ' + caption + u' ' + ShownLevelText(position));
        StoredValue = QString::number(position);
    }
    CommitValue();
}

void TPropertyRow::TypedSliderEntry()
{
    const int position = PropBar->value();
    const QString current = type == ptSlider ? FixedText(position / Pow10(decimals), decimals) : ShownLevelText(position);
    const std::optional<QString> answer = ModalUi().InputBox(QString(), caption, current);
    // The box runs its own event loop, during which the row may have been discarded, so that is
    // tested along with a cancelled entry.
    if (!answer || discarded_)
        return;
    const auto expanded = ExpandSiPrefix(*answer);
    const auto number = expanded ? Number(*expanded) : std::nullopt;
    if (!number)
        return;
    double value = *number;
    // Without a range (max not above min) the typed value is taken as it is.
    if (max > min) {
        if (value < min)
            value = min;
        if (value > max)
            value = max;
    }
    if (type == ptSlider) {
        PropBar->setValue(SliderPosition(value, decimals));  // the change handler commits
        return;
    }
    // Reverses ShownLevelText: a typed 50 without a scale gives 32767.5 and so position 32767. The
    // clamp catches values beyond the bar's ends.
    const int newPosition =
        std::clamp(TruncToInt(scale > 0.0 ? value / scale : value / 100.0 * LevelMaximum), 0, LevelMaximum);
    StoredValue = QString::number(newPosition);
    // setValue stays silent when the position is the same, so the commit is made explicitly as
    // well.
    PropBar->setValue(newPosition);
    CommitValue();
}

// --- dialogs and buttons ------------------------------------------------------------------------

void TPropertyRow::ChooseColor()
{
    // StoredValue may be the bare number or a whole line, and Value takes the last field of
    // either. If it cannot be read, the colour on show is used.
    const auto stored = Number(PropertyValueLine::Value(StoredValue));
    const std::optional<QColor> chosen = ModalUi().ChooseColor(ColorOf(stored ? qint32(TruncToInt(*stored)) : color_));
    // The dialog may outlive the row's place in the list; a discarded row takes no result. The
    // font and file dialogs are treated alike.
    if (!chosen || discarded_)
        return;
    color_ = TColorOf(*chosen);
    ShowColor();
    CommitValue();
}

void TPropertyRow::ChooseFont()
{
    const std::optional<QFont> chosen = ModalUi().ChooseFont(PropPanel->font());
    if (!chosen || discarded_)
        return;
    // If the font has no positive whole point size, the fractional size is rounded instead.
    const int size = chosen->pointSize() > 0 ? chosen->pointSize() : int(std::lround(chosen->pointSizeF()));
    QString family = chosen->family();
    family.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    // The new line has the form "Sans",1,12 for bold at 12 points. CommitValue writes it as it
    // stands, so the quotes inside the family name are doubled here.
    StoredValue = u'"' + family + QStringLiteral("\",") + QString::number(FontStyleBits(*chosen)) + u',' +
                  QString::number(size);
    PropPanel->setFont(*chosen);
    CommitValue();
}

void TPropertyRow::BrowseFile()
{
    // The filter is the first field of the stored line; value(0) gives an empty text if there is
    // none.
    const QString filter = QtFilter(PropertyValueLine::Fields(StoredValue).value(0));
    const QString name = type == ptOpenFile ? ModalUi().OpenFileName(QString(), PropText->text(), filter)
                                            : ModalUi().SaveFileName(QString(), PropText->text(), filter);
    if (name.isEmpty() || discarded_)
        return;
    // A file picked in the dialog is committed at once, without waiting for Enter in a deferred
    // row.
    PropText->setText(name);
    CommitValue();
}

void TPropertyRow::EditText()
{
    {
        // The inner block ends the dialog's life before the commit, because the commit may lead to
        // this row's edit being discarded. CommitValue reads the text from PropText and does its
        // own test for a discarded row.
        TTextEditForm editor(PropText, caption);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            editor.move(screen->availableGeometry().center() - editor.rect().center());
        editor.exec();
    }
    CommitValue();
}

void TPropertyRow::ClickButton()
{
    if (!buttonMethod_.isEmpty() && OwnerForm)
        TBaseIxoForm::InvokePublishedMethod(OwnerForm, buttonMethod_, BtnPanel);
}

// The common entry for clicks and double clicks on the row's parts. A disabled or discarded row
// does nothing. The busy scope is needed since dialogs and the owner's methods may rebuild the
// list before they return.
void TPropertyRow::Activate()
{
    if (discarded_ || !isEnabled())
        return;
    BusyScope busy(this);
    switch (type) {
    case ptButton:
        ClickButton();
        break;
    case ptSlider:
    case ptLevelSlider:
        TypedSliderEntry();
        break;
    case ptColor:
        ChooseColor();
        break;
    case ptFont:
        ChooseFont();
        break;
    case ptOpenFile:
    case ptSaveFile:
        BrowseFile();
        break;
    case ptSection:
        ToggleSection();
        break;
    case ptMultiLine:
        EditText();
        break;
    default:
        break;
    }
}

// Takes the row out of use: hidden at once, deleted now if idle, otherwise by the BusyScope that
// ends last. The caller must not use the row afterwards. A second call does nothing.
void TPropertyRow::Discard()
{
    if (discarded_)
        return;
    discarded_ = true;
    hide();
    if (busy_ == 0)
        delete this;
}

// --- events -------------------------------------------------------------------------------------

bool TPropertyRow::eventFilter(QObject *watched, QEvent *event)
{
    // True keeps an event from the watched widget, false lets it through. Keys and mouse actions
    // are turned into the handlers above; other events pass.
    const QEvent::Type t = event->type();
    if (discarded_) {
        // A row on its way out takes no more input.
        return t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::MouseButtonPress ||
               t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick;
    }
    if (watched == PropText && PropText) {
        switch (t) {
        case QEvent::ShortcutOverride:
            // Esc is the row's while an edit waits for Enter: it drops the edit, and no shortcut of
            // the window (Stop all) takes it.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && tinted_) {
                // Accepting the override makes Qt deliver Esc as an ordinary key press, which
                // HandleKeyPress then uses to drop the edit.
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress: {
            BusyScope busy(this);
            return HandleKeyPress(static_cast<QKeyEvent *>(event));
        }
        case QEvent::KeyRelease: {
            // The release is handled after the edit has taken the key press, so the text read here
            // already contains the typed character.
            BusyScope busy(this);
            HandleKeyRelease(static_cast<QKeyEvent *>(event));
            return false;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Leaving the field, not the window or a popup; never from inside the row's own handler.
            if (type == ptNumber && deferred == 1 && busy_ == 0 && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                // Leaving a deferred number field counts as confirming it. The number is settled
                // first, since the commit reads the edit's text; an unreadable entry has been
                // restored and is not committed.
                BusyScope busy(this);
                const bool ok = BringNumberUpToDate();
                SetTint(false);
                if (ok)
                    CommitValue();
            }
            return false;
        }
        case QEvent::MouseButtonDblClick:
            if (type == ptOpenFile || type == ptSaveFile || type == ptMultiLine) {
                Activate();
                return true;
            }
            return false;
        case QEvent::Enter:
            if (type == ptOpenFile || type == ptSaveFile)
                PropText->setToolTip(PropText->text().isEmpty() ? QStringLiteral("double click to browse")
                                                                : PropText->text());
            return false;
        default:
            return false;
        }
    }
    if (watched == PropBar && PropBar && (t == QEvent::KeyPress || t == QEvent::KeyRelease)) {
        // The track bar takes no keys; Tab still moves on to the next row.
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    if (watched == LabelPanel && t == QEvent::MouseButtonDblClick) {
        // The terminating row is left out here as it is in ToggleSection.
        if (type == ptSlider || type == ptLevelSlider || (type == ptSection && apply2 != 1)) {
            Activate();
            return true;
        }
        return false;
    }
    if (watched == PropImage && type == ptSection &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        // Folding happens on the press; the release is swallowed so that it does not reach the
        // picture or the row.
        if (t == QEvent::MouseButtonPress)
            Activate();
        return true;
    }
    if (watched == BtnPanel && BtnPanel) {
        // The press only changes the look. The action waits for the release, and letting go
        // outside the button cancels it.
        if (t == QEvent::MouseButtonPress) {
            BtnPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            return true;
        }
        if (t == QEvent::MouseButtonRelease) {
            // The frame is restored before Activate, because that may open a dialog or discard the
            // row. Even then BtnPanel outlives this handler, as a busy row is freed through
            // deleteLater.
            BtnPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (BtnPanel->rect().contains(mouse->position().toPoint()))
                Activate();
            return true;
        }
        return false;
    }
    if (watched == PropPanel && (type == ptColor || type == ptFont) &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Swatch and font sample also act on a release inside them; the press is swallowed without
        // effect.
        if (t == QEvent::MouseButtonRelease && PropPanel->rect().contains(mouse->position().toPoint()))
            Activate();
        return true;
    }
    return false;
}
