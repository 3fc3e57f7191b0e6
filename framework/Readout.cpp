/*
 * Carries a read-out panel's look from the configuration to the label and through an appearance
 * sheet, and finds the measurement a read-out follows. The look travels as one readoutlook: read
 * from a section, shown on the panel, written out as property lines and read back from the open
 * sheet by row position. Source lookups walk the main frame's live instruments afresh on each
 * call, so no pointer to a source is kept between calls.
 */
#include "framework/Readout.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Mainframe.h"
#include "framework/Propertyrows.h"
#include "framework/Subsetup_frm.h"
#include "settings/Config.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

#include <algorithm>

namespace {

// Kind 2 counts with any subkind, kind 1 only with subkind 2.
bool IsSourceKind(const TBaseIxoInstrumentForm &f)
{
    return f.kind == 2 || (f.kind == 1 && f.subkind == 2);
}

// The main frame's live instruments that derive directly from the instrument base, in order.
QList<TBaseIxoInstrumentForm *> Instruments(const TBaseIxoInstrumentForm &form)
{
    QList<TBaseIxoInstrumentForm *> list;
    IMainFrame *frame = form.MainFrame();
    if (!frame)
        return list;
    for (QObject *c : frame->Components()) {
        // Only direct subclasses pass: the base itself and classes derived further down are left
        // out. The test also makes the static_cast below valid.
        if (c->metaObject()->superClass() != &TBaseIxoInstrumentForm::staticMetaObject)
            continue;
        auto *f = static_cast<TBaseIxoInstrumentForm *>(c);
        if (!f->IsShutDown())
            list.append(f);
    }
    return list;
}

// The low byte is red and the third is blue: 0x00FF8000 gives red 0, green 128, blue 255. The top
// byte is dropped, so a negative system colour must be sorted out by the caller first.
QColor ColorOf(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

readoutlook ReadReadoutLook(const QString &section, const QWidget &form)
{
    const Config c;
    readoutlook look;
    look.fontName = c.ReadString(section, QStringLiteral("FontName"), form.font().family());
    look.fontColor = c.ReadColor(section, QStringLiteral("FontColor"), look.fontColor);
    // The mask keeps the four style bits that ShowReadoutLook tests.
    look.fontStyle = quint8(int(c.ReadFontStyle(section, QStringLiteral("FontStyle"), {})) & 0x0F);
    look.fontSize = c.ReadInteger(section, QStringLiteral("FontSize"), 22);
    look.backgroundColor = c.ReadColor(section, QStringLiteral("BackgroundColor"), look.backgroundColor);
    return look;
}

QLabel *NewReadoutPanel(QWidget *form)
{
    auto *panel = new QLabel(form);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Box);
    panel->setFrameShadow(QFrame::Plain);
    panel->setLineWidth(1);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    panel->setMinimumSize(40, 20);
    return panel;
}

void ShowReadoutLook(QLabel &panel, const readoutlook &look)
{
    QFont font(look.fontName);
    // Qt needs a point size above zero, and the configured number may be anything.
    font.setPointSize(std::clamp(look.fontSize, 1, 1000));
    font.setBold(look.fontStyle & 1);
    font.setItalic(look.fontStyle & 2);
    font.setUnderline(look.fontStyle & 4);
    font.setStrikeOut(look.fontStyle & 8);
    panel.setFont(font);
    // A system colour is left unset, so that it follows the theme, also when the theme changes.
    QPalette p;
    // System colours have the top bit set and so are negative: 0xFF00000F fails this test and
    // leaves the role to the theme.
    if (look.backgroundColor >= 0)
        p.setColor(QPalette::Window, ColorOf(look.backgroundColor));
    if (look.fontColor >= 0)
        p.setColor(QPalette::WindowText, ColorOf(look.fontColor));
    panel.setPalette(p);
}

// Row order is a contract with ReadReadoutAppearanceSheet, which reads the font at index 1 and the
// colours at 2 and 3. A row added or moved here must be matched there.
void BuildReadoutAppearanceSheet(const readoutlook &look, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Apparence\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Font Type\",10,0,1,0"),
                   FontPropertyLine(look.fontName, look.fontStyle, look.fontSize));
    AddColorRow(rows, values, QStringLiteral("Font Color"), look.fontColor);
    AddColorRow(rows, values, QStringLiteral("Background Color"), look.backgroundColor);
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadReadoutAppearanceSheet(const QStringList &lines, readoutlook &look)
{
    ReadPropertyFont(lines, 1, look.fontName, look.fontStyle, look.fontSize);
    ReadColorRow(lines, 2, look.fontColor);
    ReadColorRow(lines, 3, look.backgroundColor);
}

// The method is passed by name as text, so the compiler will not notice if a form's
// UpdateAppearance is renamed.
void RunReadoutAppearanceSheet(TBaseIxoInstrumentForm *form, const readoutlook &look)
{
    QStringList rows, values;
    BuildReadoutAppearanceSheet(look, rows, values);
    RunInstrumentSheet(form, QString(), rows, values, QStringLiteral("UpdateAppearance"));
}

bool TakeReadoutAppearanceSheet(TBaseIxoInstrumentForm *form, readoutlook &look)
{
    if (!form->subSetupForm)
        return false;
    // The values are taken before close(), so nothing here depends on the sheet once it has been
    // closed.
    ReadReadoutAppearanceSheet(form->subSetupForm->PropertyValues, look);
    form->subSetupForm->close();
    return true;
}

// Gives an empty string when there is no main frame or no source. The form itself is not excluded
// here, unlike in ReadoutSourceNamed.
QString ReadoutSourceChoices(const TBaseIxoInstrumentForm &form)
{
    QString choices;
    for (const TBaseIxoInstrumentForm *f : Instruments(form))
        if (IsSourceKind(*f))
            choices += QuotedText(f->Name()) + u',';
    return choices;
}

// The form is skipped so that it cannot be found as its own source. The kind is not checked, and
// the first of several equal names wins.
TBaseIxoInstrumentForm *ReadoutSourceNamed(const TBaseIxoInstrumentForm &form, const QString &name)
{
    for (TBaseIxoInstrumentForm *f : Instruments(form))
        if (f != &form && f->Name() == name)
            return f;
    return nullptr;
}

void TakeReadoutSourceFault(TBaseIxoInstrumentForm &form, const TBaseIxoInstrumentForm &source)
{
    const capturefault fault = source.CaptureFault();
    form.SetCaptureFault(fault);
    // The bar holds the fault alone: a read-out has no status of its own to show.
    for (QLabel *panel : form.StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (panel->objectName() != QLatin1String("CaptureFaultPanel"))
            panel->hide();
    form.StatusBar1->setVisible(fault.Faulty());
}

// The handle is only compared as a number with those of live instruments, never turned into a
// pointer, so a message from an instrument that has since gone simply finds nothing. Name and kind
// must match too, so another measurement's finish gives null.
TBaseIxoInstrumentForm *FinishedReadoutSource(const TBaseIxoInstrumentForm &form, qintptr sourceHandle)
{
    for (TBaseIxoInstrumentForm *f : Instruments(form))
        if (qintptr(f->Handle()) == sourceHandle && f->Name() == form.linkedName && IsSourceKind(*f))
            return f;
    return nullptr;
}
